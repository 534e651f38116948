#pragma once
// Qt's own texts (message-box buttons, file dialogs) in Chinese, like the
// rest of the interface: Qt's Chinese translation from the system's Qt
// translations folder.
namespace kavo {

// Installs the translation once per process; false (texts stay English) when
// the translation files are not installed.
bool installQtTranslation();
// Takes it out again (for tests).
void removeQtTranslation();

}  // namespace kavo
