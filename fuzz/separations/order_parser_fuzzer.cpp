// Random bytes as an order file of the auto-mounter: parsed into orders.
// Whatever is read, an order that carries no error holds at most 32 layers
// and 32 colourways, every name it would make a path of passes the name
// check, and every error text fits the auto-mounter's error line.
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "design/separations/ml_internal.h"

namespace {
void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "broken: %s\n", what);
    std::abort();
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto orders = TN_ParseOrders(std::string_view(reinterpret_cast<const char*>(data), size));
  for (const TnOrder& o : orders) {
    Check(o.error.size() <= tn::kErrMax, "error text bounded");
    if (!o.error.empty()) continue;
    Check(TN_SafeName(o.key, tn::kKeyLen) && o.key.size() == tn::kKeyLen, "key checked");
    Check(o.layers.size() <= tn::kMaxLayers && o.colorways.size() <= tn::kMaxColorways, "limits kept");
    Check(o.layers.size() == o.screens.size(), "a screen code per layer");
    for (size_t i = 0; i < o.layers.size(); ++i) {
      Check(TN_SafeName(o.layers[i], tn::kLayerLen), "layer name checked");
      Check(o.screens[i].empty() || TN_SafeName(o.screens[i], tn::kScreenLen), "screen code checked");
    }
    Check(o.folder.empty() || TN_SafeName(o.folder, tn::kFolderMax), "colour folder checked");
    for (const TnColorway& w : o.colorways) Check(w.codes.size() <= o.layers.size(), "codes per layer");
  }
  return 0;
}
