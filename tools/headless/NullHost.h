#pragma once
// A host without window, sound device or real clock: every host operation keeps the
// core's default, and what the core asked of the host is recorded. Its clock is virtual:
// tests and tools advance it.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "movie/CorePlayer.h"

namespace vx {

class NullHost : public CorePlayer {
public:
    explicit NullHost(SharedPlayerState* globals = nullptr) : CorePlayer(globals) {}

    // ---- Virtual clock
    uint32_t clockMs() override { return m_now & 0x7fffffffu; }
    void setClock(uint32_t ms) { m_now = ms; }
    void advanceClock(uint32_t ms) { m_now += ms; }

    // ---- Recorded requests
    bool startTimer(int32_t tickPeriodMs, int32_t caretPeriodMs) override
    {
        timerPeriods.push_back(tickPeriodMs);
        timerRunning = true;
        return true;
    }
    void stopTimer() override { timerRunning = false; }
    void setMovieSize(int32_t width, int32_t height) override
    {
        movieWidth = width;
        movieHeight = height;
    }
    void handleHostCommand(const char* command, const char* argument) override
    {
        hostCommands.emplace_back(command ? command : "");
    }
    // Without a window the view is the stage itself.
    void getVisibleRect(Rect& out) override
    {
        if (movieWidth > 0 && movieHeight > 0)
            out.set(0, 0, movieWidth, movieHeight);
        else
            out.setEmpty();
    }
    void repaint() override
    {
        ++repaints;
        CorePlayer::repaint();
    }
    void movieTrouble(MovieTrouble trouble) override
    {
        troubles.push_back(trouble);
        if (onTrouble)
            onTrouble(trouble);
    }

    std::vector<int32_t> timerPeriods;
    bool timerRunning = false;
    int32_t movieWidth = -1;
    int32_t movieHeight = -1;
    std::vector<std::string> hostCommands;
    int32_t repaints = 0;
    std::vector<MovieTrouble> troubles;
    // Told of each trouble as it is recorded (the headless player's message).
    std::function<void(MovieTrouble)> onTrouble;

private:
    uint32_t m_now = 0;
};

// The display list, one object per line indented by nesting: "depth D id I name N at TX,TY"
// (the translation in twips).
std::string describeDisplayList(Display& display);

} // namespace vx
