// The connection's writer and line reader.

#include <algorithm>
#include <cstring>

#include <sys/mman.h>
#include <unistd.h>

#include <zun_script/connection.hpp>

namespace zun_script {

bool ConnectionWriter::write_line(std::string_view line) {
  std::lock_guard lock(mutex_);
  return zun::files::send_all(socket_.get(), line);
}

namespace {
constexpr std::size_t kKeptLineCapacity = std::size_t{1} << 20;
}

LineBuffer::~LineBuffer() {
  if (data_ != nullptr) ::munmap(data_, capacity_);
}

bool LineBuffer::append(const char* bytes, std::size_t size) {
  if (size > capacity_ - size_) {
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    std::size_t wanted = std::max({size_ + size, 2 * capacity_, std::size_t{64} * 1024});
    wanted = (wanted + page - 1) / page * page;
    // Pages not yet written take no memory, and remapping moves the written ones without a copy.
    void* grown = data_ == nullptr ? ::mmap(nullptr, wanted, PROT_READ | PROT_WRITE,
                                            MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                                   : ::mremap(data_, capacity_, wanted, MREMAP_MAYMOVE);
    if (grown == MAP_FAILED) return false;
    data_ = static_cast<char*>(grown);
    capacity_ = wanted;
  }
  std::memcpy(data_ + size_, bytes, size);
  size_ += size;
  return true;
}

void LineBuffer::clear() {
  size_ = 0;
  if (capacity_ > kKeptLineCapacity) {
    ::munmap(data_, capacity_);
    data_ = nullptr;
    capacity_ = 0;
  }
}

LineRead LineReader::read_line() {
  line_.clear();
  for (;;) {
    if (begin_ == end_) {
      const long got = zun::files::read_some(socket_.get(), buffer_.data(), buffer_.size());
      if (got < 0) return LineRead::kFailed;
      if (got == 0) return line_.text().empty() ? LineRead::kEnd : LineRead::kLine;
      begin_ = 0;
      end_ = static_cast<std::size_t>(got);
    }
    const char* start = buffer_.data() + begin_;
    const std::size_t available = end_ - begin_;
    const void* feed = std::memchr(start, '\n', available);
    const std::size_t before =
        feed ? static_cast<std::size_t>(static_cast<const char*>(feed) - start) : available;
    if (line_.text().size() + before > limit_) return LineRead::kTooLong;
    const std::size_t take = feed ? before + 1 : before;
    if (!line_.append(start, take)) return LineRead::kFailed;
    begin_ += take;
    if (feed) return LineRead::kLine;
  }
}

}  // namespace zun_script
