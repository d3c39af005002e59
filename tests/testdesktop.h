// A desktop of the test's own for xdg-open: an application entry whose program writes down what
// it was given, made the default for PDF files, in the test's own data and config homes.
#pragma once

#include "testfiles.h"

#include <QByteArray>
#include <QProcess>
#include <QTest>

#include <utility>

namespace testdesktop {

class Desktop
{
public:
    // In the data home the test has (XDG_DATA_HOME); `record` is where the program writes.
    void make(const QByteArray &record)
    {
        m_record = record;
        const QByteArray data = qgetenv("XDG_DATA_HOME");
        QVERIFY(!data.isEmpty());
        for (int i = 0; i < 4; ++i)
            m_saved[i] = qgetenv(kNames[i]);
        m_made = true;
        ::mkdir((data + "/applications").constData(), 0755);
        ::mkdir((data + "/config").constData(), 0755);
        const QByteArray program = data + "/test-viewer.sh";
        testfiles::write(program, "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + record + "'\n");
        QCOMPARE(::chmod(program.constData(), 0755), 0);
        testfiles::write(data + "/applications/ruv-test-viewer.desktop",
            "[Desktop Entry]\nType=Application\nName=Test Viewer\nExec=" + program + " %f\n");
        // The generic desktop of xdg-open, which asks xdg-mime; with no browser to fall back to.
        qputenv("XDG_CONFIG_HOME", data + "/config");
        qputenv("DISPLAY", m_saved[1].isEmpty() ? QByteArray(":0") : m_saved[1]);
        qputenv("BROWSER", "/bin/false");
        qunsetenv("XDG_CURRENT_DESKTOP");
        QCOMPARE(QProcess::execute(
                     "xdg-mime", {"default", "ruv-test-viewer.desktop", "application/pdf"}),
            0);
    }
    void remove()
    {
        if (!std::exchange(m_made, false))
            return;
        for (int i = 0; i < 4; ++i) {
            if (m_saved[i].isEmpty())
                qunsetenv(kNames[i]);
            else
                qputenv(kNames[i], m_saved[i]);
        }
    }
    // The paths the application was given, one a line.
    QByteArrayList opened() const
    {
        QByteArray text = testfiles::exists(m_record) ? testfiles::read(m_record) : QByteArray();
        if (text.endsWith('\n'))
            text.chop(1);
        return text.isEmpty() ? QByteArrayList() : text.split('\n');
    }

    static constexpr char kPdf[]
        = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n1 0 obj\n<<>>\nendobj\ntrailer\n<<>>\n%%EOF\n";

private:
    static constexpr const char *kNames[]
        = {"XDG_CONFIG_HOME", "DISPLAY", "BROWSER", "XDG_CURRENT_DESKTOP"};
    QByteArray m_record;
    QByteArray m_saved[4];
    bool m_made = false;
};

} // namespace testdesktop
