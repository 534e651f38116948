/*
 * Turns SANE's numeric status codes into ScanStatus, gives each ScanStatus its operator text, and
 * builds ScannerError from both. The exception's what() message and ScannerError::text use the
 * same statusText wording.
 */
#include "platform/scanner/scanner_error.h"

#include <sane/sane.h>

namespace kavo::scanner {

// DeviceGone, NoSource and BadFrame are never returned here; those come from the program's own
// checks.
ScanStatus statusFromSane(int saneStatus)
{
    switch (saneStatus) {
    case SANE_STATUS_GOOD: return ScanStatus::Good;
    case SANE_STATUS_UNSUPPORTED: return ScanStatus::Unsupported;
    case SANE_STATUS_CANCELLED: return ScanStatus::Cancelled;
    case SANE_STATUS_DEVICE_BUSY: return ScanStatus::DeviceBusy;
    case SANE_STATUS_INVAL: return ScanStatus::Invalid;
    case SANE_STATUS_JAMMED: return ScanStatus::Jammed;
    case SANE_STATUS_NO_DOCS: return ScanStatus::NoDocs;
    case SANE_STATUS_COVER_OPEN: return ScanStatus::CoverOpen;
    case SANE_STATUS_IO_ERROR: return ScanStatus::IoError;
    case SANE_STATUS_NO_MEM: return ScanStatus::NoMemory;
    case SANE_STATUS_ACCESS_DENIED: return ScanStatus::AccessDenied;
    case 12: return ScanStatus::WarmingUp;  // SANE 1.1: lamp not ready
    case 13: return ScanStatus::Locked;     // SANE 1.1: transport lock
    default: return ScanStatus::IoError;  // EOF outside a read, or a code of a newer SANE
    }
}

QString statusText(ScanStatus status)
{
    switch (status) {
    case ScanStatus::Good: return QStringLiteral("扫描正常");
    case ScanStatus::Unsupported: return QStringLiteral("扫描仪不支持此操作");
    case ScanStatus::Cancelled: return QStringLiteral("扫描已取消");
    case ScanStatus::DeviceBusy: return QStringLiteral("扫描仪忙，请稍后再试");
    case ScanStatus::Invalid: return QStringLiteral("扫描仪不接受此设置");
    case ScanStatus::Jammed: return QStringLiteral("扫描仪卡纸");
    case ScanStatus::NoDocs: return QStringLiteral("进纸器中没有纸张");
    case ScanStatus::CoverOpen: return QStringLiteral("扫描仪盖板打开");
    case ScanStatus::IoError: return QStringLiteral("扫描仪读写错误");
    case ScanStatus::NoMemory: return QStringLiteral("扫描时内存不足");
    case ScanStatus::AccessDenied: return QStringLiteral("无权使用扫描仪");
    case ScanStatus::WarmingUp: return QStringLiteral("扫描仪灯管预热中，请稍后再试");
    case ScanStatus::Locked: return QStringLiteral("扫描仪运输锁未打开");
    case ScanStatus::DeviceGone: return QStringLiteral("扫描仪未连接或已断开");
    case ScanStatus::NoSource: return QStringLiteral("没有可用的扫描仪");
    case ScanStatus::BadFrame: return QStringLiteral("扫描仪送来的图像数据无法识别");
    }
    // Reached only for a value outside the enumerators, such as one cast from an int; the text is
    // then empty.
    return QString();
}

// The what() message is the place, a colon and the status text, as UTF-8. For example,
// ScannerError(ScanStatus::NoDocs, "StartAcquire") gives "StartAcquire: 进纸器中没有纸张", and status()
// still returns NoDocs.
ScannerError::ScannerError(ScanStatus status, const QString& where)
    : std::runtime_error((where + QStringLiteral(": ") + statusText(status)).toStdString()), status_(status)
{
}

}  // namespace kavo::scanner
