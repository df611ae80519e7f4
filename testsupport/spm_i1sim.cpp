/*
 * Answers the driver's calls from one global state. Install resets that state and hands the
 * function table to the driver; the test then sets results and samples, which the functions return
 * as they stand. Most calls also leave an entry in state.calls, but GetOption, Available and
 * GetTriStimulus do not.
 */
#include "testsupport/spm_i1sim.h"

#include <algorithm>
#include <cstring>

namespace i1sim {

State state;

namespace {

int SetOption(const char* key, const char* value) {
  state.calls.push_back(std::string(key) + "=" + value);
  // A refused option is still logged but keeps its earlier value.
  if (std::find(state.refused.begin(), state.refused.end(), key) != state.refused.end()) return 1;
  state.options[key] = value;
  return 0;
}
const char* GetOption(const char* key) {
  // Static, so the returned pointer outlives the call; the next GetOption overwrites the text.
  static std::string value;
  if (std::strcmp(key, "DeviceType") == 0) value = state.display ? "EyeOneDisplay" : "EyeOne";
  else if (std::strcmp(key, "Version") == 0) value = "3.4.1";
  else if (std::strcmp(key, "LastError") == 0) value = "DeviceNotConnected";
  else value = state.options[key];
  return value.c_str();
}
int IsConnected() {
  state.calls.push_back("IsConnected");
  return state.connected ? 0 : 1;
}
int KeyPressed() {
  state.calls.push_back("KeyPressed");
  return state.key_pressed;
}
int Calibrate() {
  state.calls.push_back("Calibrate");
  return state.calibrate;
}
int Trigger() {
  state.calls.push_back("Trigger");
  return state.trigger;
}
int Available() { return static_cast<int>(state.samples.size()); }
int GetSpectrum(float* out, int sample) {
  state.calls.push_back("Spectrum " + std::to_string(sample));
  if (sample < 0 || sample >= Available()) return 1;
  std::copy(state.samples[sample].begin(), state.samples[sample].end(), out);
  return 0;
}
int GetTriStimulus(float* out, int sample) {
  if (sample != 0) return 1;
  const std::string& space = state.options["ColorSpaceDescription.Type"];
  // A colour space other than these two, or none set, gives Lab.
  const float* v = space == "CIEXYZ" ? state.xyz : space == "CIExyY" ? state.xyY : state.lab;
  std::copy(v, v + 3, out);
  return 0;
}

const SpmI1Ops kOps = {SetOption, GetOption,  IsConnected, KeyPressed,    Calibrate,
                       Trigger,   Available,  GetSpectrum, GetTriStimulus};

}  // namespace

// Call this before setting up state, because it wipes earlier settings.
void Install() {
  state = State{};
  SPM_SetI1(&kOps);
}
const SpmI1Ops* Ops() { return &kOps; }

}  // namespace i1sim
