// Instrument driver, the Eye-One: driven through the maker's i1 library, not
// a serial port. The library is loaded at run time when the Eye-One is
// opened; without it the instrument reports itself absent. A simulator can
// take the library's place (SPM_SetI1).
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "design/charts/spm/spm_internal.h"

namespace {

// Runs the Eye-One through a table of nine library calls, taken from SPM_SetI1 when one was given
// there and otherwise from a library loaded once. SpmEyeOneOpen sets the measuring options to suit
// spm.mode and marks the session with handle -1, by which the driver sends later calls here.
// SpmEyeOneRead has three paths: emission measures at once, while a strip scan or a single
// reflectance reading starts only on a press of the instrument's button and returns 0 until then,
// so the caller polls.
const SpmI1Ops* given = nullptr;  // set by SPM_SetI1
SpmI1Ops loaded{};
int load_state = 0;               // 0 not tried, 1 loaded, -1 absent

const SpmI1Ops* Load() {
  if (load_state == 1) return &loaded;
  if (load_state == -1) return nullptr;
  // Set before the attempt so that each early return below counts as absent: the library is looked
  // for once per process, and a later change of SPM_I1_LIBRARY has no effect.
  load_state = -1;
  const char* path = std::getenv("SPM_I1_LIBRARY");
  void* library = dlopen(path && *path ? path : "libi1C.so", RTLD_NOW | RTLD_LOCAL);
  if (!library) return nullptr;
  auto get = [&](const char* name) { return dlsym(library, name); };
  // The order must match the indices below, because the casts are unchecked and a swapped pair
  // could call a function with the wrong signature.
  void* f[9] = {get("I1_SetOption"),      get("I1_GetOption"),
                get("I1_IsConnected"),    get("I1_KeyPressed"),
                get("I1_Calibrate"),      get("I1_TriggerMeasurement"),
                get("I1_GetNumberOfAvailableSamples"), get("I1_GetSpectrum"),
                get("I1_GetTriStimulus")};
  for (void* p : f)
    if (!p) {
      dlclose(library);
      return nullptr;
    }
  loaded.set_option = reinterpret_cast<int (*)(const char*, const char*)>(f[0]);
  loaded.get_option = reinterpret_cast<const char* (*)(const char*)>(f[1]);
  loaded.is_connected = reinterpret_cast<int (*)()>(f[2]);
  loaded.key_pressed = reinterpret_cast<int (*)()>(f[3]);
  loaded.calibrate = reinterpret_cast<int (*)()>(f[4]);
  loaded.trigger_measurement = reinterpret_cast<int (*)()>(f[5]);
  loaded.number_of_available_samples = reinterpret_cast<int (*)()>(f[6]);
  loaded.get_spectrum = reinterpret_cast<int (*)(float*, int)>(f[7]);
  loaded.get_tristimulus = reinterpret_cast<int (*)(float*, int)>(f[8]);
  load_state = 1;
  return &loaded;
}

int Set(const char* key, const char* value) { return SpmI1()->set_option(key, value); }

// The 16 bands of a spectrum of 36 fractions from 380 nm.
void Bands(const float* spectrum, float* bands) {
  // Entry i lies at 380 + 10 * i nm, so band k reads 400 + 20 * k nm: k = 0 takes entry 2 (400
  // nm), k = 15 entry 32 (700 nm). The factor turns a fraction of 0.5 into 50 percent.
  for (int k = 0; k < SPM_BANDS; ++k) bands[k] = 100.0f * spectrum[2 + 2 * k];
}

int FetchBands(int sample, float* bands) {
  float spectrum[SPM_GRETAG_VALUES] = {};
  if (SpmI1()->get_spectrum(spectrum, sample) != 0) return 0;
  Bands(spectrum, bands);
  return 1;
}

}  // namespace

// Just the pointer is kept, so the table must outlive its use; it takes effect from the next call.
void SPM_SetI1(const SpmI1Ops* ops) { given = ops; }

const SpmI1Ops* SpmI1() { return given ? given : Load(); }

int SpmEyeOneIsDisplay() {
  if (!SpmI1()) return 0;
  const char* type = SpmI1()->get_option("DeviceType");
  return type && std::strcmp(type, "EyeOneDisplay") == 0;
}

int SpmEyeOneOpen() {
  const SpmI1Ops* i1 = SpmI1();
  if (!i1) {
    std::printf("EyeOne: the i1 library is not installed\n");
    std::fflush(stdout);
    return 0;
  }
  if (Set("Reset", "All") != 0) return 0;
  if (i1->is_connected() != 0) {
    const char* error = i1->get_option("LastError");
    std::printf("%s\n", error ? error : "");
    std::fflush(stdout);
    return 0;
  }
  int bad = 0;
  if (spm.mode & SPM_MODE_EMISSION) {
    bad |= Set("MeasurementMode", "SingleEmission");
  } else if (spm.mode & SPM_MODE_STRIP) {
    bad |= Set("MeasurementMode", "ScanningReflectance");
    bad |= Set("Recognition", "yes");
  } else {
    bad |= Set("MeasurementMode", "SingleReflectance");
  }
  bad |= Set("Colorimetric.Illumination", "D65");
  bad |= Set("Colorimetric.Observer", "TenDegree");
  bad |= Set("ColorSpaceDescription.Type", "CIELab");
  bad |= Set("Beep", "yes");
  if (bad) return 0;
  // Asking clears the button state: a press from before the opening would otherwise start the
  // first reading.
  i1->key_pressed();
  spm.handle = -1;
  return 1;
}

int SpmEyeOneCalibrate() {
  const SpmI1Ops* i1 = SpmI1();
  if (!i1) return 0;
  if (spm.mode & SPM_MODE_EMISSION) {
    if (i1->calibrate() != 0) return 0;
  } else {
    // Both reflectance modes are calibrated, so SPM_EnableStripeMode can switch between them later
    // without asking for a new calibration.
    if (Set("MeasurementMode", "ScanningReflectance") != 0 || i1->calibrate() != 0) return 0;
    if (Set("MeasurementMode", "SingleReflectance") != 0 || i1->calibrate() != 0) return 0;
    if (Set("MeasurementMode",
            (spm.mode & SPM_MODE_STRIP) ? "ScanningReflectance" : "SingleReflectance") != 0)
      return 0;
  }
  SpmCalibrated();
  return 1;
}

int SpmEyeOneMeasure() {
  const SpmI1Ops* i1 = SpmI1();
  return i1 && i1->trigger_measurement() == 0;
}

int SpmEyeOneRead(float* bands) {
  const SpmI1Ops* i1 = SpmI1();
  if (!i1) return 0;
  float values[SPM_BANDS];
  if (spm.mode & SPM_MODE_EMISSION) {
    if (i1->trigger_measurement() != 0) return 0;
    if (!SpmEyeOneIsDisplay()) {
      float spectrum[SPM_GRETAG_VALUES] = {};
      if (i1->get_spectrum(spectrum, 0) != 0) return 0;
      std::memcpy(spm.sample.spectrum, spectrum, sizeof spectrum);
      Bands(spectrum, values);
      SpmCompleteReflectance(values, bands);
      // The budget was lowered with the conversion; compensation follows.
      ++spm.budget;
      SpmCompleteEmission();
      return 1;
    }
    float xyz[3], xyY[3], lab[3];
    // The values are fetched in one colour space after another. Asking for CIELab last leaves the
    // type as SpmEyeOneOpen set it, and the sample changes only after all three succeed.
    if (Set("ColorSpaceDescription.Type", "CIEXYZ") != 0 || i1->get_tristimulus(xyz, 0) != 0 ||
        Set("ColorSpaceDescription.Type", "CIExyY") != 0 || i1->get_tristimulus(xyY, 0) != 0 ||
        Set("ColorSpaceDescription.Type", "CIELab") != 0 || i1->get_tristimulus(lab, 0) != 0)
      return 0;
    spm.sample.X = xyz[0], spm.sample.Y = xyz[1], spm.sample.Z = xyz[2];
    spm.sample.x = xyY[0], spm.sample.y = xyY[1], spm.sample.Y = xyY[2];
    spm.sample.L = lab[0], spm.sample.a = lab[1], spm.sample.b = lab[2];
    SpmCompleteEmission();
    return 1;
  }
  if (spm.mode & SPM_MODE_STRIP) {
    if (spm.strip_waiting <= 0) {
      if (i1->key_pressed() != 0) return 0;
      if (i1->trigger_measurement() != 0) {
        // An empty budget makes SPM_NeedCalibration ask for a calibration after a failed scan.
        spm.budget = 0;
        return 0;
      }
      const int available = i1->number_of_available_samples();
      spm.strip_waiting = available > 0 ? available : 0;
      spm.strip_index = 0;
      if (spm.strip_waiting == 0) return 0;
    }
    if (!FetchBands(spm.strip_index, values)) return 0;
    ++spm.strip_index;
    // The count includes this sample: a scan of three returns 3, 2 and 1 for indices 0, 1 and 2,
    // and the call after that needs a new press.
    const int result = spm.strip_waiting--;
    SpmCompleteReflectance(values, bands);
    return result;
  }
  if (i1->key_pressed() != 0 || i1->trigger_measurement() != 0 ||
      i1->number_of_available_samples() <= 0 || !FetchBands(0, values))
    return 0;
  SpmCompleteReflectance(values, bands);
  return 1;
}

int SPM_EnableStripeMode(int on) {
  if (spm.handle != -1 || !SpmI1()) return 0;
  if (on) {
    spm.mode |= SPM_MODE_STRIP;
    if (const int r = Set("MeasurementMode", "ScanningReflectance"); r != 0) return r;
    return Set("Recognition", "yes");
  }
  spm.mode &= ~SPM_MODE_STRIP;
  // Samples left from an unfinished strip are dropped, or turning strips on again would hand them
  // out first.
  spm.strip_waiting = spm.strip_index = 0;
  Set("MeasurementMode", "SingleReflectance");
  return Set("Recognition", "no");
}

// The values come from the last emission reading of a device other than an Eye-One Display, the
// one path of SpmEyeOneRead that itself stores a spectrum.
int SPM_GetSpectrum(float* spectrum) {
  if (spm.handle != -1 || !spectrum) return 0;
  std::memcpy(spectrum, spm.sample.spectrum, sizeof spm.sample.spectrum);
  return 1;
}
