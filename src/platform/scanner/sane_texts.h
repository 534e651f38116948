#pragma once
// SANE option titles and descriptions in Chinese, like the rest of the
// interface: looked up in the SANE backends' own message catalogue (gettext
// domain "sane-backends", its Chinese catalogue in the system's locale
// folder), as SANE frontends show them. The catalogue is read directly, so
// the texts are Chinese whatever locale the program runs in. A text the
// catalogue lacks, or a missing catalogue, leaves the backend's text.
#include <QString>

namespace kavo::scanner {

QString saneText(const char* text);

}  // namespace kavo::scanner
