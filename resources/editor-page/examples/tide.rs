//! A small tide table: predicted high and low waters from harmonic constants.

use std::f64::consts::PI;
use std::fmt;

/// One harmonic constituent of the tide (M2, S2, ...).
#[derive(Debug, Clone, Copy)]
pub struct Constituent {
    pub name: &'static str,
    /// Amplitude in metres.
    pub amplitude: f64,
    /// Speed in degrees per hour.
    pub speed: f64,
    /// Phase lag in degrees.
    pub phase: f64,
}

#[derive(Debug, PartialEq)]
pub enum Water {
    High,
    Low,
}

pub struct Turn {
    pub hour: f64,
    pub height: f64,
    pub water: Water,
}

impl fmt::Display for Turn {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        let minutes = (self.hour.fract() * 60.0).round() as u32;
        let kind = match self.water {
            Water::High => "high",
            Water::Low => "low",
        };
        write!(f, "{:02}:{:02} {} water, {:.2} m", self.hour as u32, minutes, kind, self.height)
    }
}

const MEAN_LEVEL: f64 = 2.9;

/// The height of the tide at a given hour of the day.
pub fn height(constituents: &[Constituent], hour: f64) -> f64 {
    constituents.iter().fold(MEAN_LEVEL, |sum, c| {
        sum + c.amplitude * ((c.speed * hour - c.phase) * PI / 180.0).cos()
    })
}

/// The turns of the tide in one day, found where the height stops rising or falling.
pub fn turns(constituents: &[Constituent]) -> Vec<Turn> {
    let step = 1.0 / 60.0;
    let mut found = Vec::new();
    let mut previous = height(constituents, 0.0);
    let mut rising = height(constituents, step) > previous;
    let mut hour = step;
    while hour < 24.0 {
        let now = height(constituents, hour);
        if (now > previous) != rising {
            let water = if rising { Water::High } else { Water::Low };
            found.push(Turn { hour: hour - step, height: previous, water });
            rising = !rising;
        }
        previous = now;
        hour += step;
    }
    found
}

fn main() {
    let harbour = [
        Constituent { name: "M2", amplitude: 1.62, speed: 28.984, phase: 112.0 },
        Constituent { name: "S2", amplitude: 0.54, speed: 30.0, phase: 148.0 },
        Constituent { name: "K1", amplitude: 0.09, speed: 15.041, phase: 61.0 },
    ];
    for turn in turns(&harbour) {
        println!("{turn}");
    }
}

#[cfg(test)]
mod tests {
    use super::*;

    #[test]
    fn a_day_has_about_four_turns() {
        let m2 = [Constituent { name: "M2", amplitude: 1.0, speed: 28.984, phase: 0.0 }];
        let n = turns(&m2).len();
        assert!((3..=4).contains(&n));
    }
}
