#pragma once

// What the camera and microphone ask of the player's settings: whether a movie may use
// them (asking the user when no answer is known), telling a device object the answer, and
// the global settings that choose and tune the devices. The settings manager answers.

#include "script/ScriptValue.h"

#include <cstdint>

namespace vx {

class ScriptObject;

// The camera and microphone objects of a player, as the privacy answer reaches them.
class PrivacyListener {
public:
    virtual ~PrivacyListener() = default;
    // While the answer is told, microphones keep taking messages whatever their consumers.
    virtual void setAnnouncing(bool on) { (void)on; }
    // The user's settings changed: the devices apply them (gain, echo suppression) and
    // each object hears whether it is muted now.
    virtual void announceMuted() = 0;
};

class DevicePrivacy {
public:
    virtual ~DevicePrivacy() = default;
    // Whether the movie of the object is denied the camera and microphone; with ask, an
    // undecided answer is asked in the dialog (denied meanwhile).
    virtual bool checkPrivacy(ScriptObject* object, bool ask) = 0;
    // onStatus on a Camera or Microphone object: prefix ".Muted" or ".Unmuted".
    virtual void sendMutedStatus(ScriptObject* object, const char* prefix) = 0;
    virtual void addPrivacyListener(PrivacyListener* listener) = 0;
    virtual void removePrivacyListener(PrivacyListener* listener) = 0;
    // The global settings ("defaultcamera", "defaultmicrophone", "gain", ...).
    virtual ScriptValue getGlobalSetting(const char* name) = 0;
    virtual void setGlobalSetting(const char* name, ScriptValue value) = 0;
    virtual int32_t getGlobalInt(const char* name) = 0;
    virtual bool getGlobalBool(const char* name) = 0;
};

}  // namespace vx
