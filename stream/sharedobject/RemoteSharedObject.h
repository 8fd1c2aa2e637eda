#pragma once

// The remote half of shared objects: an object made by getRemote is connected to a
// streaming connection, shares its `data` with the server's copy through type-19
// messages, and hears the server's changes as onSync events.
//
// A message: the object's name (u16 length, bytes), the data version, the flags and the
// server value (u32 each), then events of a type byte and a u32 length: 1 use, 2 release,
// 3 a changed member (name and value), 6 a send (handler name and arguments), 10 a deleted
// member; from the server 4 change, 5 success (names), 6 send, 7 status (code, level),
// 8 clear, 9 delete, 11 the initial sync is complete.
//
// Changes are found by comparing each member's encoding with the one last agreed with the
// server, so an assignment anywhere inside `data` (nested objects included) is sent. One
// message is in flight at a time; what changes meanwhile goes after its answer.

#include "stream/sharedobject/SharedObject.h"

#include <map>
#include <string>
#include <vector>

namespace vx {

class NetConnection;
class NetConnectionManager;
struct NativeCall;
namespace kvsp {
class KvspMessage;
}

struct RemoteSyncState {
    NetConnection* connection = nullptr;
    std::map<std::string, std::vector<uint8_t>> agreed;  // member -> encoding the server holds
    std::map<std::string, std::vector<uint8_t>> sent;    // awaiting the server's answer
};

namespace RemoteSharedObject {

// The streaming URL inside a text: the last of a chain of "kvsp[t|s]://" URLs nested in
// queries, up to its "?"; the whole text when it holds none.
std::string extractKvspUrl(const std::string& text);
// A remote path a movie may name: a streaming URL whose path is a valid object name.
bool isRemoteUri(const std::string& remotePath, const std::string& movieUrl);

// The natives getRemote lookup (203) and creation (205).
void findRemote(NativeCall& call, SharedObjectManager& objects);
void createRemote(NativeCall& call, SharedObjectManager& objects, NetConnectionManager& connections);
// The members connect, send and setFps.
void connect(NativeCall& call, SharedObject& object, NetConnectionManager& connections);
void send(NativeCall& call, SharedObject& object);
void setFps(NativeCall& call, SharedObject& object);

// Sends the changes when due (or now with force).
void sendChanges(SharedObject& object, bool force);
// close for a remote object: pending changes go, then the release event.
void close(SharedObject& object);
// A type-19 message of the connection.
void onMessage(SharedObjectManager& objects, const kvsp::KvspMessage& message, NetConnection* connection);
void onConnectionClosed(SharedObjectManager& objects, NetConnection* connection);
// Whether an object of the connection waits for the server's answer.
bool awaitingServer(SharedObjectManager& objects, NetConnection* connection);

}  // namespace RemoteSharedObject

}  // namespace vx
