// The sources against real SDL: the dummy video driver for keys, mouse and window events,
// virtual joysticks for game controllers plugged in and pulled out mid-match, and finger
// events through SDL's own queue.

#include <SDL.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Logging/Log.hpp"
#include "TankInput/GamepadControls.hpp"
#include "TankInput/KeyboardMouseControls.hpp"
#include "TankInput/SdlInput.hpp"
#include "TankInput/TouchControls.hpp"
#include "TankInput/tests/InputTestSupport.hpp"

namespace rf {
namespace {

class SdlInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        // Only the virtual joysticks of the test, never a device of the machine.
        SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI, "0");
        ASSERT_EQ(0, SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS)) << SDL_GetError();
    }
    void TearDown() override { SDL_Quit(); }

    // Drains SDL's queue into the platform, as the app's event loop does; returns whether
    // each event may go on to the windows and menus.
    static std::vector<bool> pump(SdlInputPlatform& platform) {
        std::vector<bool> passed;
        SDL_Event event;
        while (SDL_PollEvent(&event)) passed.push_back(platform.handleEvent(event));
        return passed;
    }

    static void push(SDL_Event event) { ASSERT_EQ(1, SDL_PushEvent(&event)) << SDL_GetError(); }

    static SDL_Event key(SDL_Scancode code, bool down, Uint16 mod = KMOD_NONE) {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.scancode = code;
        e.key.keysym.mod = mod;
        return e;
    }
    static SDL_Event leftButton(bool down) {
        SDL_Event e{};
        e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.button = SDL_BUTTON_LEFT;
        e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
        return e;
    }
    static SDL_Event motion(int dx, Uint32 which = 0) {
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.which = which;
        e.motion.xrel = dx;
        return e;
    }

    LogCapture log;
};

TEST_F(SdlInputTest, KeyboardAndMouseThroughSdlEvents) {
    SdlInputPlatform platform;
    KeyboardMouseControls controls(platform);
    controls.setActive(true);

    push(key(SDL_SCANCODE_W, true));
    push(key(SDL_SCANCODE_D, true));
    push(key(SDL_SCANCODE_Q, true));
    pump(platform);
    const ControlIntent driving = controls.poll();
    EXPECT_NEAR(0.70710677f, driving.move.x, 1e-7f);
    EXPECT_NEAR(0.70710677f, driving.move.y, 1e-7f);
    EXPECT_EQ(-1.0f, driving.turretRate);
    push(key(SDL_SCANCODE_W, false));
    push(key(SDL_SCANCODE_D, false));
    push(key(SDL_SCANCODE_Q, false));

    // A space-bar tap within one frame, whose steps all poll after the events are in.
    push(key(SDL_SCANCODE_SPACE, true));
    push(key(SDL_SCANCODE_SPACE, false));
    pump(platform);
    EXPECT_TRUE(controls.poll().fire);
    EXPECT_FALSE(controls.poll().fire);

    // The click that takes the pointer, then aiming and firing with it.
    push(leftButton(true));
    pump(platform);
    controls.capturePointer();
    ASSERT_TRUE(controls.isCapturingPointer());
    push(motion(60));
    push(motion(40));
    push(motion(500, SDL_TOUCH_MOUSEID));  // made up from a touch: not the mouse
    pump(platform);
    const ControlIntent aiming = controls.poll();
    EXPECT_NEAR(0.22f, aiming.turretDelta, 1e-6f);
    EXPECT_FALSE(aiming.fire) << "the capturing click";
    push(leftButton(false));
    push(leftButton(true));
    push(leftButton(false));
    pump(platform);
    EXPECT_TRUE(controls.poll().fire) << "a click between two steps";
    EXPECT_FALSE(controls.poll().fire);

    // While captured, only shortcuts (Ctrl or Super) and no typed text reach the menus.
    push(key(SDL_SCANCODE_Q, true));
    push(key(SDL_SCANCODE_Q, true, KMOD_LCTRL));
    push(key(SDL_SCANCODE_Q, true, KMOD_RGUI));
    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    push(text);
    EXPECT_EQ((std::vector<bool>{false, true, true, false}), pump(platform));
    EXPECT_EQ(-1.0f, controls.poll().turretRate) << "the swallowed Q still turns the turret";

    // Losing the focus gives the pointer back; then every key reaches the menus.
    SDL_Event focus{};
    focus.type = SDL_WINDOWEVENT;
    focus.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    push(focus);
    pump(platform);
    EXPECT_FALSE(controls.isCapturingPointer());
    EXPECT_EQ(0.0f, controls.poll().turretRate) << "keys let go elsewhere";
    push(key(SDL_SCANCODE_Q, true));
    EXPECT_EQ(std::vector<bool>{true}, pump(platform));

    // Escape pauses once and releases the pointer.
    controls.capturePointer();
    push(key(SDL_SCANCODE_ESCAPE, true));
    pump(platform);
    EXPECT_TRUE(controls.consumePause());
    EXPECT_FALSE(controls.isCapturingPointer());
    EXPECT_FALSE(controls.consumePause());
}

class VirtualPad final {
public:
    // A full gamepad (both sticks, triggers, every button), or a micro one: A, menu and the
    // d-pad, no axes.
    explicit VirtualPad(bool micro = false) {
        SDL_VirtualJoystickDesc desc{};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        if (micro) {
            desc.nbuttons = 4;
            desc.button_mask = 1u << SDL_CONTROLLER_BUTTON_A | 1u << SDL_CONTROLLER_BUTTON_START |
                               1u << SDL_CONTROLLER_BUTTON_DPAD_UP |
                               1u << SDL_CONTROLLER_BUTTON_DPAD_RIGHT;
        } else {
            desc.naxes = SDL_CONTROLLER_AXIS_MAX;
            desc.nbuttons = SDL_CONTROLLER_BUTTON_DPAD_RIGHT + 1;
            desc.axis_mask = (1u << SDL_CONTROLLER_AXIS_MAX) - 1;
            desc.button_mask = (1u << (SDL_CONTROLLER_BUTTON_DPAD_RIGHT + 1)) - 1;
        }
        desc.name = micro ? "Test micro pad" : "Test pad";
        index_ = SDL_JoystickAttachVirtualEx(&desc);
        joystick_ = index_ < 0 ? nullptr : SDL_JoystickOpen(index_);
    }
    ~VirtualPad() {
        if (joystick_ != nullptr) SDL_JoystickClose(joystick_);
        if (plugged_) SDL_JoystickDetachVirtual(index_);
    }

    bool ok() const { return joystick_ != nullptr; }
    SDL_JoystickID instance() const { return SDL_JoystickInstanceID(joystick_); }
    void axis(int axis, Sint16 value) { SDL_JoystickSetVirtualAxis(joystick_, axis, value); }
    void button(int button, bool down) {
        SDL_JoystickSetVirtualButton(joystick_, button, down ? 1 : 0);
    }
    void pullOut() {
        SDL_JoystickClose(joystick_);
        joystick_ = nullptr;
        plugged_ = SDL_JoystickDetachVirtual(index_) != 0;
    }

private:
    int index_ = -1;
    SDL_Joystick* joystick_ = nullptr;
    bool plugged_ = true;
};

TEST_F(SdlInputTest, GameControllerPluggedInAndPulledOutMidMatch) {
    SdlInputPlatform platform;
    GamepadControls controls(platform);
    std::vector<bool> connections;
    const Subscription heard =
        controls.connectionChanged.subscribe([&](bool c) { connections.push_back(c); });
    controls.setActive(true);
    EXPECT_EQ(ControlIntent{}, controls.poll());

    VirtualPad pad;
    ASSERT_TRUE(pad.ok()) << SDL_GetError();
    pump(platform);
    EXPECT_TRUE(controls.isConnected());
    EXPECT_EQ(std::vector<std::string>{"Game controller connected: extended"},
              log.messages("input"));

    // SDL's stick y grows downward; pushed up is forward.
    pad.axis(SDL_CONTROLLER_AXIS_LEFTY, SDL_JOYSTICK_AXIS_MIN);
    pad.axis(SDL_CONTROLLER_AXIS_RIGHTX, SDL_JOYSTICK_AXIS_MAX);
    pump(platform);
    const ControlIntent pushed = controls.poll();
    EXPECT_EQ((Vec2{0.0f, 1.0f}), pushed.move);
    EXPECT_EQ(1.0f, pushed.turretRate);
    EXPECT_FALSE(pushed.fire);

    // A tap of A that starts and ends between two steps fires once.
    pad.button(SDL_CONTROLLER_BUTTON_A, true);
    pump(platform);
    pad.button(SDL_CONTROLLER_BUTTON_A, false);
    pump(platform);
    EXPECT_TRUE(controls.poll().fire);
    EXPECT_FALSE(controls.poll().fire);

    // The right trigger fires while held past half its travel.
    pad.axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, SDL_JOYSTICK_AXIS_MAX);
    pump(platform);
    EXPECT_TRUE(controls.poll().fire);
    EXPECT_TRUE(controls.poll().fire);

    pad.button(SDL_CONTROLLER_BUTTON_START, true);
    pump(platform);
    pad.button(SDL_CONTROLLER_BUTTON_START, false);
    pump(platform);
    EXPECT_TRUE(controls.consumePause());
    EXPECT_FALSE(controls.consumePause());

    // A new mapping makes it a new controller to the game: the trigger held across it
    // counts for nothing until released.
    SDL_Event remapped{};
    remapped.type = SDL_CONTROLLERDEVICEREMAPPED;
    remapped.cdevice.which = pad.instance();
    push(remapped);
    pump(platform);
    EXPECT_TRUE(controls.isConnected());
    EXPECT_EQ((std::vector<std::string>{"Game controller connected: extended",
                                        "Game controller connected: extended"}),
              log.messages("input"));
    EXPECT_FALSE(controls.poll().fire);
    pad.axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, SDL_JOYSTICK_AXIS_MIN);
    pump(platform);
    EXPECT_FALSE(controls.poll().fire);
    pad.axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, SDL_JOYSTICK_AXIS_MAX);
    pump(platform);
    EXPECT_TRUE(controls.poll().fire);

    // Pulled out with the stick pushed and the trigger held: the next step is neutral.
    pad.pullOut();
    pump(platform);
    EXPECT_FALSE(controls.isConnected());
    EXPECT_EQ(ControlIntent{}, controls.poll());
    EXPECT_EQ((std::vector<bool>{true, false}), connections);

    // A micro gamepad plugged in afterwards drives with its d-pad.
    VirtualPad micro(true);
    ASSERT_TRUE(micro.ok()) << SDL_GetError();
    pump(platform);
    EXPECT_EQ("Game controller connected: micro", log.messages("input").back());
    // A virtual joystick numbers its buttons in the order of its mask: A, menu, up, right.
    micro.button(2, true);
    pump(platform);
    EXPECT_EQ((ControlIntent{{0.0f, 1.0f}, 0.0f, 0.0f, 0.0f, false}), controls.poll());
    micro.button(2, false);
    micro.button(3, true);
    pump(platform);
    EXPECT_EQ((ControlIntent{{0.0f, 0.0f}, 1.0f, 0.0f, 0.0f, false}), controls.poll());
}

TEST_F(SdlInputTest, FingerEventsFeedTheTouchSource) {
    TouchControls touch;
    touch.setViewSize({400.0, 800.0});
    touch.setActive(true);
    SdlTouchInput feed(touch);

    const auto finger = [](Uint32 type, SDL_FingerID id, float x, float y, SDL_TouchID device = 7) {
        SDL_Event e{};
        e.type = type;
        e.tfinger.touchId = device;
        e.tfinger.fingerId = id;
        e.tfinger.x = x;
        e.tfinger.y = y;
        return e;
    };
    push(finger(SDL_FINGERDOWN, 1, 0.25f, 0.75f));  // left half: the drive stick
    push(finger(SDL_FINGERMOTION, 1, 0.25f, 0.5f));
    push(finger(SDL_FINGERDOWN, 2, 0.75f, 0.5f));  // right half: a tap
    push(finger(SDL_FINGERUP, 2, 0.75f, 0.5f));
    push(finger(SDL_FINGERDOWN, 3, 0.1f, 0.1f, SDL_MOUSE_TOUCHID));
    push(motion(3));
    std::vector<bool> taken;
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        if (event.type >= SDL_FINGERDOWN && event.type <= SDL_FINGERMOTION) {
            taken.push_back(feed.handleEvent(event, {400.0, 800.0}));
        } else if (event.type == SDL_MOUSEMOTION) {
            taken.push_back(feed.handleEvent(event, {400.0, 800.0}));
        }
    }
    EXPECT_EQ((std::vector<bool>{true, true, true, true, false, false}), taken);
    const ControlIntent intent = touch.poll();
    EXPECT_EQ((Vec2{0.0f, 1.0f}), intent.move);
    EXPECT_TRUE(intent.fire);
    EXPECT_FALSE(touch.consumePause());
}

}  // namespace
}  // namespace rf
