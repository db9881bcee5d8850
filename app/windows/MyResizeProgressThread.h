// The resize worker: moves the partition boundary and stores the SDK's result.
#pragma once

#include <QThread>
#include <atomic>

class MyResizeProgressThread : public QThread {
    Q_OBJECT
public:
    explicit MyResizeProgressThread(QObject* parent = nullptr) : QThread(parent) {}
    int publicMB = 0;
    std::atomic<int> result{0};

protected:
    void run() override;
};
