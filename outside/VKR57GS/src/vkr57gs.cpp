// The wait library. (Being filled in: every function answers failure for now.)
#include "vkr57gs/vkr57gs.h"

VKR57GS_API DWORD StopOrWait(LPVOID) { return kWaitEndFailed; }
VKR57GS_API DWORD ReleaseInkTankWait(LPVOID) { return kWaitEndFailed; }
VKR57GS_API DWORD WaitEndDlg(LPVOID) { return kWaitEndFailed; }
VKR57GS_API DWORD WaitClnStart(LPVOID) { return kWaitEndFailed; }
VKR57GS_API DWORD StopOrWaitCRInkReplace(LPVOID) { return kWaitEndFailed; }
VKR57GS_API DWORD StopOrWaitCRInkRemove(LPVOID) { return kWaitEndFailed; }
VKR57GS_API DWORD StopOrWaitCRInkInsert(LPVOID) { return kWaitEndFailed; }
VKR57GS_API DWORD MInkDrainsWaitEndDlg(LPVOID) { return kWaitEndFailed; }
VKR57GS_API DWORD StopOrWaitCRInkFill(LPVOID) { return kWaitEndFailed; }
VKR57GS_API int GetStateBSCC(HANDLE, BYTE*) { return -1; }
VKR57GS_API int GetSettingStatus(HANDLE, int, void*) { return 0; }
VKR57GS_API int AnalyzeBSCCRegData(HANDLE, BYTE*) { return -1; }
