#pragma once

namespace tarvish::SyntheticKeys {

// The key events this process sends through XTest, so that the session's keyboard watch does not take
// them for the user's: the Control of a synthetic paste would otherwise press a left-control
// dictation key. Thread-safe.

// Called before the event is sent.
void expect(int keyCode, bool pressed);
// True, once, when the event is the next one expected; it is then forgotten. Expectations lapse after
// two seconds.
bool isOwn(int keyCode, bool pressed);

} // namespace tarvish::SyntheticKeys
