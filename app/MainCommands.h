#pragma once
// The commands of the main window's menus, accelerators and buttons (the
// view commands 40003 ... 40008 are the frame's, views/AppFrame.h).

namespace qf {

// Commands of the main window.
inline constexpr unsigned kCmdDestroy = 40001;
inline constexpr unsigned kCmdInfo = 40002;
inline constexpr unsigned kCmdNewCacheList = 40015;
inline constexpr unsigned kCmdCloseCacheList = 40017;
inline constexpr unsigned kCmdManager = 40018;
inline constexpr unsigned kCmdOptions = 40054;
inline constexpr unsigned kCmdExit = 40056;
inline constexpr unsigned kCmdNewTour = 40061;
inline constexpr unsigned kCmdFullScreen = 40126;
inline constexpr unsigned kCmdImport = 40128;
inline constexpr unsigned kCmdExport = 40136;
inline constexpr unsigned kCmdConvert = 40138;
inline constexpr unsigned kCmdAddGeoCache = 40141;
inline constexpr unsigned kCmdNewPoi = 40143;
inline constexpr unsigned kCmdRescan = 40145;
inline constexpr unsigned kCmdHide = 40161;
inline constexpr unsigned kCmdInputPanel = 40165;
inline constexpr unsigned kCmdNetwork = 40195;
inline constexpr unsigned kCmdGpsSettings = 40204;
inline constexpr unsigned kCmdDim = 40220;
inline constexpr unsigned kCmdOpenFile = 40274;
inline constexpr unsigned kCmdListPanel = 40321;
inline constexpr unsigned kCmdSplitVertical = 40330;
inline constexpr unsigned kCmdSplitHorizontal = 40331;
inline constexpr unsigned kCmdDestinationGuide = 219;
inline constexpr unsigned kCmdEnterPosition = 229;
inline constexpr unsigned kCmdTraining = 2079;
// "Log Visit...": the destination cache's (or the roadbook's chosen
// cache's) visit into the field notes.
inline constexpr unsigned kCmdLogVisit = 41413;

// Commands that reach the main window without a handler here: the
// accelerators Ctrl+G, Ctrl+F, Ctrl+H and Ctrl+J.
inline constexpr unsigned kCmdCtrlGAccelerator = 40027;
inline constexpr unsigned kCmdCtrlFAccelerator = 1151;
inline constexpr unsigned kCmdCtrlHAccelerator = 1147;
inline constexpr unsigned kCmdCtrlJAccelerator = 2144;
// Menu items the popup adjustment always removes where they appear.
inline constexpr unsigned kCmdRemovedItem220 = 220;
inline constexpr unsigned kCmdRemovedItem40183 = 40183;
inline constexpr unsigned kCmdRemovedItem40232 = 40232;

}  // namespace qf
