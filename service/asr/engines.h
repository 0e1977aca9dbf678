// engines.h - the outside recognition libraries, loaded by name from the program
// folder at first use. A library that is missing or lacks a function leaves its
// calls returning kEngineMissing (the reason is logged once), so the adapters
// report it like any engine error.
#pragma once
#include <QString>

constexpr int kEngineMissing = -2;

struct XfApi {
    int (*MSPLogin)(const char *, const char *, const char *) = nullptr;
    int (*MSPLogout)() = nullptr;
    int (*QISRAudioWrite)(const char *, const void *, unsigned int, int, int *, int *) = nullptr;
    int (*QISRSessionEnd)(const char *, const char *) = nullptr;
    int (*XFSessionBegin)(const char *, const char *, int *, char *) = nullptr;
    int (*XFGetResult)(const char *, int *, int, int *, char *) = nullptr;
    int (*BuildGrammer)(const char *, int, const char *, int, char *, int) = nullptr;

    // libmsc.so and libxfhelper.so; true when every function is there.
    bool Load();
};

struct AliApi {
    int (*AliyunLogin)(const char *, const char *, const char *) = nullptr;
    int (*AliyunLogout)() = nullptr;
    int (*ASRSessionBegin)(const char *, int *, char *) = nullptr;
    int (*ASRAudioWrite)(const char *, const void *, unsigned int, int, int *, int *, char *) = nullptr;
    int (*ASRSessionEnd)(const char *, const char *) = nullptr;

    // libalihelper.so (version 1.0) or libalihelper20.so (2.0).
    bool Load(bool version20);
};
