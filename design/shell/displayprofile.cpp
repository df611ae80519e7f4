// Loading of the display profile: the characterisation through which every
// colour panel and the colourway display show L*a*b* colours. Owns nothing
// beyond the two handles it keeps in Gl (display_profile, srgb).
#include <cstdio>
#include <cstring>

#include "design/shell/shell_internal.h"
#include "colorlib/colorlib.h"
#include "design/charts/charts.h"
#include "design/colors/colors.h"
#include "design/imagestore/imagestore.h"
#include "design/shell/shell.h"

namespace {

constexpr char kGenericSrgb[] = "Generic sRGB";

// The named file of PROFILES_DIRECTORY; 0 when the name is not a plain file
// name there or the file does not load.
CcsHandle LoadNamed(const char* name) {
  if (std::strcmp(name, kGenericSrgb) == 0 || !PD_ProfileNameOk(name)) return 0;
  char path[SHELL_FOLDER_SIZE + GL_PROFILE_NAME_SIZE + 2];
  const int n = std::snprintf(path, sizeof path, "%s/%s", PROFILES_DIRECTORY, name);
  if (n <= 0 || n >= static_cast<int>(sizeof path)) return 0;
  return CCS_Load(path);
}

}  // namespace

void LoadDisplayProfile() {
  if (!Gl.srgb) Gl.srgb = CCS_Load(kGenericSrgb);
  if (Gl.display_profile) {
    CCS_Unload(Gl.display_profile);
    Gl.display_profile = 0;
  }
  Gl.display_profile_name[GL_PROFILE_NAME_SIZE - 1] = 0;
  CcsHandle h = LoadNamed(Gl.display_profile_name);
  if (!h) {
    h = CCS_Load(kGenericSrgb);
    // The fallback is what shows from now on; the stored choice says so too.
    if (std::strcmp(Gl.display_profile_name, kGenericSrgb) != 0) {
      std::snprintf(Gl.display_profile_name, sizeof Gl.display_profile_name, "%s", kGenericSrgb);
      SaveDisplayProfileName();
    }
  }
  Gl.display_profile = h;
  ColorChart_UpdateColors();
  ColorAtlas(12);
  if (GetFunction() == 90) {
    for (int i = 0; i < Image.n_colorways; ++i) CW_SetColormap(i, nullptr);
    ColorWindow(5, nullptr, nullptr);
    DisplayImage(0);
  }
}
