#pragma once
// A system failure as the operator reads it: what happened, in Chinese, with
// the system's own words in brackets (for whoever reads the log), such as
// "没有访问权限（Permission denied）". One table for every routine that
// reports a failed file or folder action, whatever the system's locale.
#include <QString>

#include <system_error>

namespace kavo {

QString SystemErrorText(int errorNumber);
QString SystemErrorText(const std::error_code& ec);

}  // namespace kavo
