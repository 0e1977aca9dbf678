// voiceboxcodes.h - every number the voice box speaks: events, device controls,
// parameters, general operations, play and record operations, info kinds.
//
// The box library and the service that drives it share these names; neither uses
// a bare number for them. Codes the box may report but the virtual box never
// sends are named too, so that the service's event table reads by name.
#pragma once

namespace vbox {

// Event codes of the DeviceEvent record.
enum EventCode : int {
    EvHandsetLifted = 1,   // the telephone's handset went off-hook
    EvHandsetDown = 2,     // the handset went back on-hook
    EvRing = 3,            // one ring of an incoming call
    EvCallerId = 4,        // data: the caller's number
    EvRingStopped = 5,     // the caller gave up: a missed call
    EvDialDone = 6,        // soft dialling has sent every digit
    EvPlayEnd = 7,         // a played file reached its end; result: play handle
    EvPlayListEnd = 8,     // a list of files played to its end
    EvPlayTextEnd = 9,     // a played text reached its end
    EvPlayRepeat = 10,     // a file started again from its beginning
    EvLocalRingSent = 11,  // the number sent while ringing the local phone port
    EvLocalRingTimeout = 12, // ringing the local phone port timed out
    EvLocalRinging = 13,   // the local phone port rings; data: the number
    EvCallSilence = 14,    // silence for a set time during a call
    EvDtmf = 15,           // data: one DTMF digit heard on the line
    EvFarAnswered = 16,    // the far end of a dialled call answered
    EvFarHungUp = 17,      // busy tone after the call: the far end is gone
    EvLineBroken = 18,     // the telephone line was cut
    EvDialTone = 19,       // dial tone heard on a seized, idle line
    EvPhoneDials = 20,     // the telephone dials; data: the digits
    EvRingback = 21,       // ringback tone heard after dialling
    EvMicIn = 22,          // headset microphone plugged in
    EvMicOut = 23,         // headset microphone pulled out
    EvFlashDone = 24,      // a hook flash ended: an extension may be dialled
    EvRejected = 25,       // a ringing call was rejected
    EvSpeechDone = 26,     // the box's own speech recognition ended
    EvLineFree = 27,       // the line is free
    EvCallLog = 36,        // a call log entry was made
    EvSilence = 37,        // the line went silent during a call
    EvVoice = 38,          // voice on the line again
    EvLineState = 70,      // answer to a line-state check; result: LineState
    EvSoftHook = 100,      // the box's own hook changed; result 1 off, 0 on
    EvDialling = 106,      // dialling starts; data: number; result: DialResult
    EvUsbLost = 195,       // the USB connection is gone
    EvCallerIdSignal = 198, // a caller-number signal, possibly a repeat; data: the number
    EvDeviceError = 199,   // talking to the box failed
};

// Results of EvLineState.
enum LineState : int {
    LineNone = 0,          // no telephone line on the port
    LineInUse = 1,         // seized or ringing
    LineIdle = 2,          // idle, dial tone present
    LineIdleNoTone = 3,    // idle, no dial tone
};

// Results of EvDialling.
enum DialResult : int {
    DialWithTone = 1,      // dial tone found, digits follow
    DialForced = 2,        // no dial tone, dialling anyway (parameter 28 = 2)
    DialNoTone = 3,        // no dial tone, nothing dialled
};

// Device controls (QNV_SetDevCtrl / QNV_GetDevCtrl).
// -1 and 1 both switch a control on.
enum Control : int {
    CtrlHook = 2,             // 1 takes the line off-hook, 0 puts it on-hook
    CtrlLineBroken = 3,       // 1 acknowledges a cut line when no headset is plugged
    CtrlSpeakerOnBox = 4,     // line sound on the box's loudspeaker
    CtrlLineToHeadset = 5,    // line sound to the headset earphone
    CtrlMicToHeadset = 6,     // routing partner of CtrlLineToHeadset
    CtrlMicToLine = 7,        // the agent's microphone to the line
    CtrlLoudspeakerMode = 13, // the loudspeaker routing's extra switch
    CtrlMicUnplugged = 17,    // set when the headset microphone was pulled out
    CtrlDtmfCallerId = 28,    // caller number sent as DTMF before the first ring
    CtrlMicPlugged = 31,      // read only: 1 while a headset microphone is plugged
};

// Numeric parameters (QNV_SetParam / QNV_GetParam).
enum Param : int {
    ParamBusyCount = 1,       // busy tones counted before EvFarHungUp
    ParamDialVolume = 9,      // volume of the dialled digits
    ParamMicVolume = 50,      // the headset microphone's volume
    ParamSpeakerVolume = 51,  // the headset earphone's volume
    ParamLoudspeakerGain = 54, // the loudspeaker routing's gain
    ParamDialSpeed = 7,       // ms one DTMF digit sounds while dialling
    ParamDialSilence = 8,     // ms of silence after each dialled digit
    ParamRingbackCount = 12,  // ringback tones counted before EvRingback
    ParamNoToneAction = 28,   // 2: dial without dial tone; otherwise refuse
};

// The box's own values of the parameters it uses, before the host sets them.
struct ParamDefault {
    int code;
    int value;
};
inline constexpr ParamDefault kParamDefaults[] = {
    {ParamBusyCount, 8},
    {ParamDialSpeed, 100},
    {ParamDialSilence, 100},
    {ParamRingbackCount, 2},
    {ParamNoToneAction, 3},
};

// QNV_General operations.
enum General : int {
    GenDial = 1,           // text: the number
    GenStopDial = 4,
    GenReject = 30,        // reject the ringing call
    GenDialEnded = 80,     // the host saw the end of soft dialling
    GenLineCheck = 85,     // value: time allowed in ms
};

// QNV_PlayFile operations.
enum PlayOp : int {
    PlayStart = 1,         // text: the file; returns the play handle
    PlayVolume = 3,        // handle, value: volume in percent
    PlayPause = 5,
    PlayResume = 6,
    PlayStop = 22,
};

// QNV_RecordFile operations.
enum RecordOp : int {
    RecordStart = 1,       // a: format, b: mask, path: the file; returns the handle
    RecordVolume = 6,      // a: handle, b: volume in percent
    RecordPath = 8,        // a: handle, b: buffer size, path: buffer out
    RecordStop = 9,        // a: handle
};
// The values of a recording start: the format, and the mask of what is recorded.
inline constexpr int kRecordFormat = 5;
inline constexpr int kRecordMaskConversation = 2; // the whole conversation
inline constexpr int kRecordMaskLine = 3;         // the record file of the call
inline constexpr int kRecordPathSize = 260;       // the buffer of RecordPath

// QNV_DevInfo kinds.
enum InfoKind : int {
    InfoCapabilities = 4,
    InfoSerial = 6,
    InfoChannels = 7,
};
inline constexpr int kCapReversePolarity = 1 << 11;

// QNV_Event: send the channel's events to the given sink.
inline constexpr int kRegisterWindow = 30;

// QNV_CloseDevice: every channel.
inline constexpr int kCloseAll = 255;

} // namespace vbox
