#pragma once

namespace torvik {

// Ids of the main dialog's controls. Each widget carries its id as text in its
// objectName, so tests and tools find controls the way the dialog code does.
inline constexpr int IdOk = 1;
inline constexpr int IdCancel = 2;
inline constexpr int IdPicture = -1;  // the header picture has no id of its own
inline constexpr int IdProgressBar = 1000;
inline constexpr int IdStartUpdate = 1001;
inline constexpr int IdStatusLine = 1002;
inline constexpr int IdVersionInfo = 1003;
inline constexpr int IdReadDeviceInfo = 1005;
inline constexpr int IdGetLog = 1006;
inline constexpr int IdStepsGroup = 1007;
inline constexpr int IdWarningText = 1008;
inline constexpr int IdLatestVersionGroup = 1009;
inline constexpr int IdAntivirusText = 1010;
inline constexpr int IdStepsText = 1011;
inline constexpr int IdRefresh = 1012;
inline constexpr int IdVersionList = 1013;
inline constexpr int IdSelectVersionGroup = 1014;
inline constexpr int IdDeviceGroup = 1015;
inline constexpr int IdDeviceInfo = 1016;
inline constexpr int IdInternalTest = 1017;
inline constexpr int IdFontLibrary = 1018;
inline constexpr int IdDtc = 1019;
inline constexpr int IdParameters = 1020;

// Resource ids of the dialog template and its pictures.
inline constexpr int IdDialogTemplate = 102;
inline constexpr int IdAppIcon = 128;
inline constexpr int IdHeaderBitmap = 129;
inline constexpr int IdRefreshIcon = 131;

}  // namespace torvik
