#pragma once

// Starts a new instance of this application and ends this one.
class Relauncher {
public:
    virtual ~Relauncher() = default;
    // False when the new instance could not be started.
    virtual bool startNewInstance() = 0;
    // Ends this instance on the next turn of the event loop.
    virtual void quit() = 0;
};
