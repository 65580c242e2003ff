// Renders a dialog of the interface library to PNG so that a person can look
// at it: renderpage <template id> <file.png>. The dialog is built from its
// template in the headless window system, with every control where the
// template puts it and the texts it starts with.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/dialog/canvas.h"
#include "platform/dialog/window.h"
#include "winnt40/modaldialog.h"

namespace {
LResult Plain(WindowHandle, uint32_t, WParam, LParam) { return 0; }
}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <template id> <file.png>\n", argv[0]);
    return 2;
  }
  RegisterUIDialogTemplates();
  const long id = std::strtol(argv[1], nullptr, 10);
  if (id <= 0 || id > 0xFFFF || FindDialogTemplate(static_cast<uint16_t>(id)) == nullptr) {
    std::fprintf(stderr, "no dialog template %s\n", argv[1]);
    return 1;
  }
  const WindowHandle dialog = CreateDialogParamW(nullptr, static_cast<uint16_t>(id), 0, Plain, 0);
  const GImage image = RenderDialog(dialog);
  DestroyWindow(dialog);
  if (!image.WritePng(argv[2])) {
    std::fprintf(stderr, "cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
