// oggconvert.h - Ogg recordings to raw PCM with the external converter.
#pragma once
#include <QString>

// Converts folder/name.ogg (the folder and name of path) into folder/name.pcm,
// raw 8 kHz 16-bit mono, with ffmpeg from the program folder or else from PATH,
// waiting at most 15 s. Returns the .pcm path whether or not the conversion
// worked: a failed, missing or overdue converter leaves no .pcm file.
QString ConvertOggToPcm(const QString &path);

// The converter: ffmpeg in the program folder, else the one on PATH; empty when neither.
QString FfmpegProgram();
