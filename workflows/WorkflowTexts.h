#pragma once
#include <string_view>

namespace torvik::texts {

// Status texts and failure formats of the workflows, exactly as the user sees
// them. A "%d" receives a number.

// Device information
inline constexpr std::u16string_view kReadingDeviceInfo = u"正在获取设备信息...";
inline constexpr std::u16string_view kDeviceInfoRead = u"获取设备信息成功";
inline constexpr std::u16string_view kDeviceInfoFailed = u"获取设备信息失败";
inline constexpr std::u16string_view kSerialLabel = u"序列号：";
inline constexpr std::u16string_view kFirmwareLabel = u"固件版本：";
inline constexpr std::u16string_view kHardwareLabel = u"硬件版本：";

// Version catalogue
inline constexpr std::u16string_view kFetchingCatalogue = u"正在获取版本信息...";
// A build with firmware keys, before it writes a version of a lower security
// version than the installed firmware's (OlderVersionQuestion).
inline constexpr std::u16string_view kOlderVersionQuestion1 = u"所选版本 ";
inline constexpr std::u16string_view kOlderVersionQuestion2 = u" 比设备当前固件 ";
inline constexpr std::u16string_view kOlderVersionQuestion3 = u" 旧，确定要写入旧版本吗？";
// A build with firmware keys: the catalogue replies and their signed snapshot disagree.
inline constexpr std::u16string_view kCatalogueRefused = u"版本信息校验失败.";

// Firmware update
inline constexpr std::u16string_view kPartOneContactingServer = u"第一部分升级,正在与服务器通讯...";
inline constexpr std::u16string_view kPartOneProgressFormat = u"正在更新第一部分，已用时间： %d 分 %d 秒";
inline constexpr std::u16string_view kPartTwoContactingServer = u"第二部分升级,正在与服务器通讯...";
inline constexpr std::u16string_view kPartTwoReady = u"第二部分准备更新...";
inline constexpr std::u16string_view kPartTwoProgressFormat = u"正在更新第二部分，已用时间： %d 分 %d 秒";
inline constexpr std::u16string_view kUpdateSucceededFormat = u"更新成功. (%d 分 %d 秒) ";
inline constexpr std::u16string_view kUpdateFailedElapsedFormat = u"更新失败. (%d 分 %d 秒) ";
inline constexpr std::u16string_view kDeviceNotFoundFormat = u"未找到设备.(%d)";
inline constexpr std::u16string_view kDeviceInfoFailedFormat = u"获取设备信息失败.(%d)";
inline constexpr std::u16string_view kServerFailedFormat = u"与服务器通讯失败.(%d)";
inline constexpr std::u16string_view kUpdateFailedFormat = u"更新失败.(%d)";
// A build with firmware keys refuses firmware that does not match its signature.
inline constexpr std::u16string_view kFirmwareRefusedFormat = u"固件校验失败.(%d)";

// Device log
inline constexpr std::u16string_view kEnteringBiosMode = u"进入BIOS模式";
inline constexpr std::u16string_view kLogRetrieved = u"获取日志成功.";
inline constexpr std::u16string_view kLogFailed = u"获取日志失败.";

}  // namespace torvik::texts
