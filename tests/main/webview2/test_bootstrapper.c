/* Stands in for the WebView2 bootstrapper in tests: started with "/silent /install", it records a
   runtime version where the installer looks for it under HKEY_CURRENT_USER. */
#include <windows.h>

int wmain(int argc, wchar_t** argv) {
    if (argc != 3 || lstrcmpW(argv[1], L"/silent") != 0 || lstrcmpW(argv[2], L"/install") != 0) return 2;
    HKEY key;
    if (RegCreateKeyExW(HKEY_CURRENT_USER,
                        L"SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}", 0, NULL, 0,
                        KEY_SET_VALUE, NULL, &key, NULL) != ERROR_SUCCESS) {
        return 1;
    }
    static const wchar_t version[] = L"131.0.2903.99";
    const LSTATUS status = RegSetValueExW(key, L"pv", 0, REG_SZ, (const BYTE*)version, sizeof(version));
    RegCloseKey(key);
    return status == ERROR_SUCCESS ? 0 : 1;
}
