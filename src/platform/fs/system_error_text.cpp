/*
 * Maps an errno value to a fixed Chinese phrase and appends the system's own message in full-width
 * brackets; an error_code from another category keeps its own message after the generic phrase.
 */
#include "platform/fs/system_error_text.h"

#include <cerrno>
#include <cstring>

namespace kavo {
namespace {

// Some numbers share a phrase (EACCES and EPERM, EMFILE and ENFILE, ENODEV and ENXIO); any
// unlisted number, 0 included, gives the generic failure phrase.
const char* chineseText(int e)
{
    switch (e) {
    case ENOENT: return "文件或文件夹不存在";
    case EACCES:
    case EPERM: return "没有访问权限";
    case ENOSPC: return "磁盘已满";
    case EDQUOT: return "超出磁盘配额";
    case EROFS: return "磁盘只读，不能写入";
    case EEXIST: return "已经存在";
    case ENOTDIR: return "路径中有一部分不是文件夹";
    case EISDIR: return "是文件夹，不是文件";
    case ENOTEMPTY: return "文件夹不是空的";
    case ENAMETOOLONG: return "名称太长";
    case ELOOP: return "符号链接太多或成环";
    case EBUSY: return "正被使用";
    case EIO: return "读写磁盘出错";
    case EXDEV: return "不能跨磁盘移动";
    case EMFILE:
    case ENFILE: return "打开的文件太多";
    case ENOMEM: return "内存不足";
    case ETXTBSY: return "文件正被执行";
    case EFBIG: return "文件太大";
    case ENODEV:
    case ENXIO: return "设备不存在";
    case ENOLCK: return "系统不能再加锁";
    case EOPNOTSUPP: return "文件系统不支持该操作";
    case ESTALE: return "网络文件已失效";
    case EINVAL: return "参数无效";
    default: return "文件操作失败";
    }
}

}  // namespace

QString SystemErrorText(int errorNumber)
{
    return QString::fromUtf8(chineseText(errorNumber)) + u'\uff08' + QString::fromLocal8Bit(std::strerror(errorNumber)) +
           u'\uff09';
}

QString SystemErrorText(const std::error_code& ec)
{
    // Only these two categories carry errno values; others are passed to chineseText as 0 so their
    // values are never read as errno.
    if (ec.category() == std::generic_category() || ec.category() == std::system_category())
        return SystemErrorText(ec.value());
    return QString::fromUtf8(chineseText(0)) + u'\uff08' + QString::fromLocal8Bit(ec.message().c_str()) + u'\uff09';
}

}  // namespace kavo
