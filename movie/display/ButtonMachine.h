#pragma once
// The stage's one button state machine: it tracks at most one button under the pointer
// and moves it between idle, over, down and out-down as the object under the pointer
// and the mouse button change. Each transition shows the button's records of the new
// state, queues the button's condition actions on the main queue and starts its
// transition sound; it never runs a script itself.

#include <cstdint>

#include "movie/display/DisplayObject.h"

namespace vx {

class ActionList;
class StageServices;
struct Character;
struct PlaceRecord;

// The display list whose buttons the machine drives: it places and removes the records a
// button shows in each state. Display is the one implementation.
class ButtonStage {
public:
    // The player's services (null for a stage without a player).
    virtual StageServices* services() const = 0;
    virtual DisplayObject* placeObject(DisplayObject* parent, const PlaceRecord& record) = 0;
    virtual bool removeObject(DisplayObject* parent, int32_t depth) = 0;

protected:
    ButtonStage() = default;
    ~ButtonStage() = default;
};

class ButtonMachine : public DisplayObjectWatcher {
public:
    enum State : int32_t { kIdle = 1, kOver = 2, kDown = 3, kOutDown = 4 };

    // Transitions by number; the condition bit of transition n is 1 << n.
    enum Transition : int32_t {
        kIdleToOverUp = 0,
        kOverUpToIdle = 1,
        kOverUpToOverDown = 2,
        kOverDownToOverUp = 3,
        kOverDownToOutDown = 4,
        kOutDownToOverDown = 5,
        kOutDownToIdle = 6,
        kIdleToOverDown = 7,
        kOverDownToIdle = 8,
    };

    // Transitions queue the buttons' condition actions on mainQueue.
    ButtonMachine(ButtonStage& stage, ActionList& mainQueue) : m_stage(stage), m_mainQueue(mainQueue) {}
    ~ButtonMachine() override = default;

    // Feeds the machine with the object under the pointer (null for none) and the
    // button state; true when a transition was taken.
    bool doButtonEvent(DisplayObject* object, bool down);
    // The work of one transition on an object (the machine's own transitions go here).
    void raiseButtonTransition(DisplayObject* object, int32_t transition);
    // Shows the records of a visual state (1 up, 2 over, 3 down, 4 out-down) in a button.
    void setButtonVisualState(DisplayObject* button, int32_t state, bool force = false);
    // A button was placed: it shows its up state, or the tracked state when it stands in
    // for the tracked button a timeline rebuilt (same parent, character, depth, ratio).
    void buttonPlaced(DisplayObject* button);

    DisplayObject* trackedButton() const { return m_tracked; }
    int32_t buttonState() const { return m_state; }
    // Forgets the tracked button (teardown).
    void reset();

    // The visual state a button shows now (bits 13 to 15 of its flags).
    static int32_t visualState(const DisplayObject* button);
    // A button character, or a clip that acts as a button.
    static bool isButtonLike(const DisplayObject* o);
    // "enabled" and "trackAsMenu" as the object's script properties read them; without
    // script objects the button's own defaults.
    static bool readEnabled(const DisplayObject* o);
    static bool readTrackAsMenu(const DisplayObject* o);

    void objectGone(DisplayObject* o) override;

private:
    void take(int32_t transition, DisplayObject* object, State next);
    void storeIdentity();
    void watch(DisplayObject* o);
    void queueActions(DisplayObject* button, int32_t transition);
    void startSound(DisplayObject* button, int32_t transition);

    ButtonStage& m_stage;
    ActionList& m_mainQueue;
    DisplayObject* m_tracked = nullptr;
    State m_state = kIdle;
    // What the pointer is over in this call; cleared when that object goes.
    DisplayObject* m_current = nullptr;
    // The tracked button's identity, for re-binding after a timeline rebuilt it.
    struct Identity {
        const DisplayObject* parent = nullptr;
        const Character* character = nullptr;
        uint16_t depth = 0;
        uint16_t ratio = 0;
        bool set = false;
    } m_identity;
};

} // namespace vx
