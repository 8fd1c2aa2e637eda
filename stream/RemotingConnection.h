#pragma once

// Remoting over HTTP: the calls and headers of an HTTP NetConnection collect here and go out
// once a tick as one POST whose body is a remoting packet; the reply, another packet, runs
// the responders' and the headers' handlers.
//
// Packet (lengths big-endian):
//   version u16 (0; a reply with a higher one is refused), header count u16,
//   headers:  name (u16 length, bytes), mustUnderstand u8, value length u32, one ZDE value
//   message count u16,
//   messages: target (u16 length, bytes), response (u16 length, bytes), value length u32,
//             one ZDE value
// A request's target is the method, its response "/" and the responder's id ("/" without
// one), its value an Array of the arguments. A reply's target is normally the response
// followed by "/onResult" or "/onStatus"; the value lengths of a reply are not trusted:
// each value is decoded in place and bounded by the packet.
//
// Each POST hands the headers to a fresh connection that collects the next calls, so new
// calls never mix with a batch awaiting its reply.

#include "script/ScriptValue.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vx {

class NetConnection;
class ScriptObject;

// The structure of a remoting packet, read without decoding its values.
struct RemotingPacketReader {
    const uint8_t* bytes;
    size_t length;
    size_t position = 0;

    bool u8(uint8_t& out);
    bool u16(uint16_t& out);
    bool u32(uint32_t& out);
    bool text(std::string& out);  // u16 length, bytes
    const uint8_t* rest() const { return bytes + position; }
    size_t remaining() const { return length - position; }
    bool skip(size_t n);
};

class RemotingConnection : public std::enable_shared_from_this<RemotingConnection> {
public:
    static constexpr uint16_t kEncodingVersion = 0;
    // Ticks a batch whose POST cannot start is tried before its calls fail.
    static constexpr int32_t kStartTries = 3;

    RemotingConnection(NetConnection& owner, std::string url);
    ~RemotingConnection();
    RemotingConnection(const RemotingConnection&) = delete;
    RemotingConnection& operator=(const RemotingConnection&) = delete;

    // Ignored once closed. `responder`: the transaction id of the call's responder, if any.
    void addCall(const std::string& method, const std::string& response, const uint8_t* value, uint32_t length,
                 std::optional<uint32_t> responder = std::nullopt);
    // Adds or replaces the header of that name; a null value removes it.
    void addHeader(const std::string& name, bool mustUnderstand, const uint8_t* value, uint32_t length);
    // Sends the pending calls as one POST; true when one started (a fresh connection with the
    // same headers then collects the next calls).
    bool sendBatch();
    // The successor that collects the next calls carries the same headers.
    void handOnHeaders(RemotingConnection& next) const;
    // Sends what is pending, reports an empty status and stops collecting.
    void close();
    bool closed() const { return m_closed; }
    int32_t pendingCalls() const { return m_callCount; }
    int32_t awaitedReplies() const { return m_awaited; }

    // The reply of a POST: its bytes, its end, or its failure (an HTTP status, 0 without one;
    // prohibited when the sandbox refused the request).
    void appendReply(const uint8_t* bytes, size_t n);
    void finishReply();
    void failReply(int32_t httpStatus, bool prohibited);

    // The request body of the pending calls with the headers.
    std::vector<uint8_t> requestBody() const;
    // Runs a reply packet's headers and messages.
    void parseResponse(const uint8_t* bytes, size_t length);

private:
    struct Header {
        std::string name;
        std::vector<uint8_t> encoded;  // mustUnderstand, u32 length, value
    };
    // False when the header is damaged, or (refused set) must be understood and no handler
    // took it.
    bool readHeader(RemotingPacketReader& in, bool& refused);
    bool readMessage(RemotingPacketReader& in, std::vector<uint32_t>& answered);
    // Decodes one value at the reader's position; false when the value is damaged.
    bool readValue(RemotingPacketReader& in, ScriptValue& out);
    // Runs target with value: a method by path, a responder's handler by id. Returns whether
    // a handler ran.
    bool deliverResult(const std::string& target, ScriptValue value, bool headerMode,
                       std::vector<uint32_t>* answered);
    // With `tell`, the responders of those transaction ids then hear the same status through
    // their onStatus (no further) and are let go; the list is emptied.
    void sendStatus(const char* level, const char* code, const char* description, const char* details,
                    std::vector<uint32_t>* tell = nullptr);
    // A failure of the batch in flight: sendStatus telling its responders not yet answered.
    void sendBatchStatus(const char* level, const char* code, const char* description, const char* details);
    // Posts m_body; true when the load started.
    bool startBatchLoad();
    // Posts m_body, or counts a POST that could not start: after kStartTries ticks the
    // collected calls fail as a failed call does (failUnsentCalls). True when it started.
    bool startOrCountTry();
    bool countFailedStart();
    // The collected calls, which no POST could carry, fail with NetConnection.Call.Failed.
    void failUnsentCalls();
    // The cross-domain decision on a batch that waited for a policy file.
    void permissionDecided(bool allowed);
    void reportFailure(int32_t httpStatus, bool prohibited);
    // NetConnection.Call.Failed with the HTTP status (0: none) and the connection's URI; the
    // batches' responders not yet answered hear it too and are let go.
    void sendCallFailed(int32_t httpStatus);
    // The collected calls go without being sent: their responders hear NetConnection.Call.Prohibited.
    void refuseCalls();
    // The collected calls leave for a batch in flight (sent, or waiting for its policy file).
    void takeCallsIntoBatch();
    void done();

    NetConnection& m_owner;
    // The connection's script object, counted: a batch sent by close() is answered after
    // the NetConnection let its object go.
    ScriptObject* m_object;
    std::string m_url;
    std::vector<Header> m_headers;
    std::vector<uint8_t> m_calls;  // encoded messages
    std::vector<uint8_t> m_body;   // a batch's request body until its POST starts
    int32_t m_callCount = 0;
    std::vector<uint32_t> m_callResponders;   // of the calls collected
    std::vector<uint32_t> m_batchResponders;  // of the calls taken into batches
    int32_t m_awaited = 0;
    int32_t m_startTries = 0;   // ticks in a row whose POST could not start
    bool m_starting = false;    // inside the open of a batch's POST
    bool m_startFailed = false; // that open reported its failure at once
    bool m_closed = false;
    std::vector<uint8_t> m_reply;
};

}  // namespace vx
