// An Eye-One played in software behind the driver's i1 interface: options,
// button presses, calibrations, measurements and strip scans as the test
// sets them up; every call is kept as the transcript.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "design/charts/spm/spm.h"

namespace i1sim {

struct State {
  bool connected = true;
  bool display = false;                // device type "EyeOneDisplay"
  std::vector<std::string> refused;    // option keys whose setting fails
  int key_pressed = 0;                 // result of KeyPressed (0: pressed)
  int calibrate = 0;                   // result of Calibrate
  int trigger = 0;                     // result of TriggerMeasurement
  std::vector<std::vector<float>> samples;  // spectra of the last measurement
  float xyz[3] = {}, xyY[3] = {}, lab[3] = {};
  std::map<std::string, std::string> options;
  std::vector<std::string> calls;
};

extern State state;
// Fresh state and the simulator installed in the driver.
void Install();
const SpmI1Ops* Ops();

}  // namespace i1sim
