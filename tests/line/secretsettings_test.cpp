// Every secret setting of the settings table, given through config.ini and through
// setConfig, reaches no file the service writes: neither in clear, nor in the code
// page, nor in Base64 (the forms in which the service writes texts).
#include "codepage.h"
#include "configkeys.h"
#include "linefixture.h"

#include <QDateTime>
#include <QDirIterator>
#include <QFileInfo>
#include <QMap>

namespace {

// The canary of one key and one way in: unique, longer than any masking, with a
// character that the code page writes differently from UTF-8.
QString Canary(const QString &key, const QString &way)
{
    return "Cy" + way + key + QString::fromUtf8("金丝雀") + "Z9";
}

// The byte forms a text can take in a file: UTF-8, the code page, and Base64 of
// either at each of the three alignments inside a longer encoded text (the
// characters that only the canary's bytes decide).
QList<QByteArray> Forms(const QString &text)
{
    QList<QByteArray> forms;
    for (const QByteArray &bytes : {text.toUtf8(), ToAnsi(text)}) {
        forms << bytes;
        for (int pad = 0; pad < 3; ++pad) {
            const QByteArray encoded = (QByteArray(pad, '\0') + bytes).toBase64();
            const int skip = pad == 0 ? 0 : pad + 1;
            forms << encoded.mid(skip, encoded.size() - skip - 4);
        }
    }
    return forms;
}

using FileStamps = QMap<QString, QPair<qint64, QDateTime>>;

// Every file under the folder, with its size and time of change.
FileStamps Files(const QString &folder)
{
    FileStamps files;
    for (QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();) {
        const QFileInfo info(it.next());
        files[info.filePath()] = {info.size(), info.lastModified()};
    }
    return files;
}

using SecretSettings = LineTest;

TEST_F(SecretSettings, NoSecretReachesAFileTheServiceWrites)
{
    const QStringList keys = SecretKeys();
    ASSERT_FALSE(keys.isEmpty());
    QByteArray ini;
    QJsonObject config;
    for (const QString &key : keys) {
        ini += ToAnsi(key + "=" + Canary(key, "Ini")) + "\r\n";
        config[key] = Canary(key, "Set");
    }
    service.WriteFile("config.ini", ini);
    const QString root = QDir::cleanPath(service.ProgramFolder() + "..");
    const FileStamps before = Files(root);

    // Robot mode: each call writes the settings in force into its folder.
    StartService(kQuickAnswer, {"--ai=true", "--verbose=true"});
    ASSERT_TRUE(CheckDevice(2).value("success").toBool());
    ASSERT_GE(client.WaitForState(Ready), 0);
    int from = client.Received().size();
    const int set = client.Request("setConfig", {{"config", config}});
    ASSERT_GE(client.WaitFor(ReplyTo(set), from), 0);
    from = client.Received().size();
    client.Request("makeCall", {{"to", "10086"}});
    ASSERT_GE(client.WaitForState(Conversation, from), 0);
    client.Request("hangUp");
    ASSERT_GE(client.WaitForState(Ready, from), 0);
    ASSERT_TRUE(service.Stop(*process));

    QStringList written;
    const FileStamps after = Files(root);
    for (auto it = after.begin(); it != after.end(); ++it)
        if (before.value(it.key()) != it.value() && QFileInfo(it.key()).fileName() != "config.ini")
            written << it.key();
    const auto wrote = [&](const QString &suffix) {
        return std::any_of(written.begin(), written.end(), [&](const QString &f) { return f.endsWith(suffix); });
    };
    ASSERT_TRUE(wrote(".log")) << qPrintable(written.join('\n'));
    ASSERT_TRUE(wrote("configs.log")) << qPrintable(written.join('\n'));
    EXPECT_TRUE(service.Log().contains("Enter ProcessMessage, msg=")) << "the verbose lines are on";
    for (const QString &path : written) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << qPrintable(path);
        const QByteArray content = file.readAll();
        for (const QString &key : keys)
            for (const char *way : {"Ini", "Set"})
                for (const QByteArray &form : Forms(Canary(key, way)))
                    EXPECT_FALSE(content.contains(form)) << qPrintable(key) << " (" << way << ") in " << qPrintable(path);
    }
}

} // namespace
