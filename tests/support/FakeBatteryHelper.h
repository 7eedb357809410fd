#pragma once

#include "platform/battery-helper/BatteryHelper.h"

#include <QTimer>

#include <functional>
#include <vector>

// Records every request and answers like the real client: registration first when the helper is
// not enabled, a failed registration answers the sleep request at once, any other answer comes on
// a later turn of the event loop (or when the test calls answerSleep while holdSleepAnswers).
class FakeBatteryHelper : public BatteryHelper {
public:
    struct Applied {
        qint64 limit, dischargeTo, heatLimitC, sailingBand;
        bool operator==(const Applied&) const = default;
    };

    Status status() const override {
        ++statusReads;
        return currentStatus;
    }
    void refreshStatus() override { ++statusRefreshes; }
    bool registerHelper() override {
        ++registerCalls;
        if (currentStatus == Status::enabled)
            return true;
        if (registerSucceeds)
            currentStatus = statusAfterRegister;
        return registerSucceeds;
    }
    // What the system answered a refresh with.
    void changeStatus(Status status) {
        currentStatus = status;
        emit statusChanged();
    }
    void openLoginItems() override { ++loginItemsOpened; }
    void apply(qint64 limit, qint64 dischargeTo, qint64 heatLimitC, qint64 sailingBand) override {
        if (currentStatus != Status::enabled)
            registerHelper();
        applied.push_back({limit, dischargeTo, heatLimitC, sailingBand});
        setCharge(currentStatus == Status::enabled ? Charge::applied : Charge::notApplied);
    }
    void clearAll() override {
        setCharge(Charge::none);
        if (currentStatus == Status::enabled)
            ++clearAllCalls;
    }
    Charge charge() const override { return currentCharge; }
    Failure failure() const override { return currentFailure; }
    void releaseLeftover() override { ++leftoverAsks; }
    // What the real client learns from the bus about the request it sent.
    void setCharge(Charge charge, Failure failure = Failure::none) {
        if (charge == currentCharge && failure == currentFailure)
            return;
        currentCharge = charge;
        currentFailure = failure;
        emit chargeChanged();
    }
    void setDisableSleep(bool disable, std::function<void(bool)> completion) override {
        if (currentStatus != Status::enabled && !registerHelper()) {
            if (completion)
                completion(false);
            return;
        }
        sleepRequests.push_back(disable);
        if (holdSleepAnswers) {
            pendingSleep.push_back(std::move(completion));
            return;
        }
        QTimer::singleShot(0, [completion, answer = sleepAnswer] {
            if (completion)
                completion(answer);
        });
    }

    // Answers the oldest held sleep request.
    void answerSleep(bool answer) {
        auto completion = std::move(pendingSleep.front());
        pendingSleep.erase(pendingSleep.begin());
        if (completion)
            completion(answer);
    }

    Status currentStatus = Status::enabled;
    Charge currentCharge = Charge::none;
    Failure currentFailure = Failure::none;
    Status statusAfterRegister = Status::requiresApproval;
    bool registerSucceeds = true;
    bool sleepAnswer = true;
    bool holdSleepAnswers = false;

    mutable int statusReads = 0;
    int statusRefreshes = 0;
    int registerCalls = 0;
    int loginItemsOpened = 0;
    int clearAllCalls = 0;
    int leftoverAsks = 0;
    std::vector<Applied> applied;
    std::vector<bool> sleepRequests;
    std::vector<std::function<void(bool)>> pendingSleep;
};
