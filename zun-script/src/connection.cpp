// The connection's writer and line reader.

#include <cstring>

#include <zun_script/connection.hpp>

namespace zun_script {

bool ConnectionWriter::write_line(std::string_view line) {
  std::lock_guard lock(mutex_);
  return zun::files::send_all(socket_.get(), line);
}

LineRead LineReader::read_line(std::string& line) {
  line.clear();
  for (;;) {
    if (begin_ == end_) {
      const long got = zun::files::read_some(socket_.get(), buffer_.data(), buffer_.size());
      if (got < 0) return LineRead::kFailed;
      if (got == 0) return line.empty() ? LineRead::kEnd : LineRead::kLine;
      begin_ = 0;
      end_ = static_cast<std::size_t>(got);
    }
    const char* start = buffer_.data() + begin_;
    const std::size_t available = end_ - begin_;
    const void* feed = std::memchr(start, '\n', available);
    const std::size_t before =
        feed ? static_cast<std::size_t>(static_cast<const char*>(feed) - start) : available;
    if (line.size() + before > limit_) return LineRead::kTooLong;
    const std::size_t take = feed ? before + 1 : before;
    line.append(start, take);
    begin_ += take;
    if (feed) return LineRead::kLine;
  }
}

}  // namespace zun_script
