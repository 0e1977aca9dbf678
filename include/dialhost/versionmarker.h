/*
 * versionmarker.h - the four-number version a program or library of ours
 * carries inside its file, where the service reads it without loading it:
 * the text "DHVERSION:" followed by the version.
 */
#ifndef DIALHOST_VERSIONMARKER_H
#define DIALHOST_VERSIONMARKER_H

#define DIALHOST_VERSION_MARKER(version) \
    extern "C" __attribute__((used, visibility("default"))) const char dialhostVersionMarker[] = "DHVERSION:" version

#endif
