// skyref: a GPS-disciplined frequency source.
//
// The RP2040 configures the u-blox receiver over UBX, reads its GGA lines and
// shows UTC time, satellites, the loop voltage, the chip temperature and a lock
// padlock on the OLED. The Si5351 puts out the frequency the user sets digit by
// digit with the encoder; it is kept in flash.
#include <Arduino.h>
#include <Wire.h>
#include <EEPROM.h>
#include <Adafruit_GFX.h>
#include <Adafruit_SSD1306.h>
#include <Fonts/FreeSans9pt7b.h>
#include <Adafruit_NeoPixel.h>
#include <RotaryEncoder.h>
#include "hardware/pwm.h"

#define PIN 16  // WS2812 data

// Program-wide hardware objects, built before setup() runs. The encoder already
// samples its pins here.
Adafruit_SSD1306 display(128, 64, &Wire, -1, 400000UL, 400000UL);
Adafruit_NeoPixel pixels(1, PIN, 82);  // NEO_GRB + NEO_KHZ800
RotaryEncoder encoder(7, 6, RotaryEncoder::LatchMode::FOUR3);
String Time;  // UTC time of the last GGA line, "hh:mm:ss"

const int outPin = 14;  // divider output, PWM slice 7 A
const int inPin = 15;   // divider input, PWM slice 7 B
uint32_t frequency = 0;  // output frequency in Hz; 0 = none set
bool freqMode = false;   // true while the frequency is being set
int32_t gotIt = 0;       // millis() when receiver bytes were last seen
int satNumber = 0;       // satellites in use in the last GGA line

#include "setDivider.h"
#include "setLED.h"
#include "show.h"
#include "freqToString.h"
#include "graphics.h"
#include "OLED.h"
#include "GPSSetup.h"
#include "SendUBX.h"
#include "getUBX_ACK.h"
#include "getGPSData.h"
#include "lookForSats.h"
#include "EEPROMFrequency.h"
#include "pressed.h"
#include "freqSetup.h"
#include "freqLoop.h"
#include "underScore.h"
#include "VcVoltage.h"
#include "picoTemp.h"

void setup() {
  setLED::begin();
  setLED::clear();
  setLED::set("white");

  pinMode(8, INPUT_PULLUP);  // button
  pinMode(7, INPUT_PULLUP);  // encoder
  pinMode(6, INPUT_PULLUP);
  analogReadResolution(12);
  pinMode(23, OUTPUT);
  digitalWrite(23, HIGH);

  setDivider::set(outPin, inPin);

  Wire.setClock(400000);
  Wire.begin();
  si5351.begin(10000000);
  setLED::clear();
  setLED::set("blue");

  Serial1.begin(9600);
  Serial1.setTimeout(1500);
  delay(2000);

  if (!OLED::check()) show::error(100, false);
  EEPROM.begin(4);
  OLED::start();
  if (!GPSSetup::Setup()) show::error(500, true);
  OLED::thumb();
  delay(1000);

  OLED::main();
  frequency = EEPROMFrequency::read();
  OLED::show(frequency, false);
  if (frequency != 0) si5351.setOutput(frequency);
  setLED::set("green");
}

void loop() {
  int state = pressed::low();
  if (state == 2) {
    freqSetup::now(frequency);
    freqMode = true;
  } else {
    freqMode = false;  // a short press in monitor mode is taken and ignored
  }

  while (freqMode) {
    freqLoop::now(frequency);
    state = pressed::low();
    if (state == 1) underScore::set();
    if (state == 2) {
      // One unsigned test: true exactly for 1..7999 Hz.
      if (frequency - 1 <= 7998) {
        setLED::set("red");
        OLED::wrong(false);
        setLED::set("green");
      } else {
        EEPROMFrequency::save(frequency);
        if (frequency != 0) OLED::freqSaved();
        OLED::main();
        OLED::show(frequency, false);
        freqMode = false;
      }
    }
  }

  if (Serial1.available() != 0) {
    gotIt = millis();
    getGPSData::sats(satNumber, Time);
    if (satNumber <= 2) {
      lookForSats::search();
      OLED::main();
      OLED::show(frequency, false);
    }
    OLED::time(Time);
    OLED::numberSats(satNumber);
    OLED::volts(VcVoltage::volts());
    OLED::temp(picoTemp::get());
  } else if (static_cast<uint32_t>(millis() - static_cast<uint32_t>(gotIt)) > 3000) {
    // Receiver silent for more than 3 s; unsigned, so right across the wrap.
    show::error(200, true);
  }
}
