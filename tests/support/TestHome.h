#pragma once

#include <QStringList>
#include <QTemporaryDir>

// A home and XDG folders of its own for a whole test program, set before anything reads them, so no
// test writes settings, logs or state into the user's real home. A test that needs another home
// sets its own variables over these.
class TestHome {
public:
    // The variables set, each to a folder under the fresh home.
    static const QStringList kFolderVariables;

    TestHome();
    TestHome(const TestHome&) = delete;
    TestHome& operator=(const TestHome&) = delete;

    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
};
