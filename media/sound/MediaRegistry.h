#pragma once

// The process's list of live media: every audio stream player while it exists, so that
// echo suppression can tell whether any stream is audible. One lock guards the list;
// each player's own state is read under its output's lock.

#include <mutex>
#include <vector>

namespace vx {

// What the list knows of a stream player.
class ListedStreamPlayer {
public:
    virtual ~ListedStreamPlayer() = default;
    // The stream's last message was its end (read under the player's own lock).
    virtual bool hasEnded() = 0;
};

class MediaRegistry {
public:
    MediaRegistry() = default;
    MediaRegistry(const MediaRegistry&) = delete;
    MediaRegistry& operator=(const MediaRegistry&) = delete;

    // A new player goes at the head of the list.
    void addStreamPlayer(ListedStreamPlayer* player);
    void removeStreamPlayer(ListedStreamPlayer* player);
    // True when every listed player has ended (also with none listed).
    bool allStreamPlayersEnded();
    size_t streamPlayerCount();

private:
    std::mutex m_lock;
    std::vector<ListedStreamPlayer*> m_streamPlayers;  // newest first
};

}  // namespace vx
