#include "fserver2.h"

#include "asrtest.h"
#include "userstore.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeView>
#include <QVBoxLayout>

FServer2::FServer2(AsrTestRun &run)
    : run(run), txtPath(new QLineEdit), Dir1(new QTreeView), dirs(new QFileSystemModel(this)), File1(new QListWidget),
      options(new QButtonGroup(this)), cmdStop(new QPushButton("停止识别")), Text2(new QPlainTextEdit)
{
    setWindowTitle("Marlo语音盒控制语音识别测试");
    dirs->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
    dirs->setRootPath("/");
    Dir1->setModel(dirs);
    for (int column = 1; column < dirs->columnCount(); ++column)
        Dir1->hideColumn(column);
    Dir1->setHeaderHidden(true);
    Text2->setReadOnly(true);
    Text2->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    auto *engines = new QGroupBox("语音识别引擎");
    auto *engineRow = new QHBoxLayout(engines);
    const char *captions[] = {"讯飞", "阿里云", "本地识别"}; // optXunfei, optAli, optLocal
    for (int i = 0; i < 3; ++i) {
        auto *option = new QRadioButton(captions[i]);
        options->addButton(option, i);
        engineRow->addWidget(option);
    }
    engineRow->addWidget(cmdStop);

    auto *lists = new QHBoxLayout;
    auto *left = new QVBoxLayout;
    left->addWidget(new QLabel("路径下的录音文件:"));
    left->addWidget(Dir1);
    auto *right = new QVBoxLayout;
    right->addWidget(new QLabel("路径下的录音文件:"));
    right->addWidget(File1);
    lists->addLayout(left);
    lists->addLayout(right);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("录音文件保存路径:"));
    layout->addWidget(txtPath);
    layout->addLayout(lists);
    layout->addWidget(engines);
    layout->addWidget(new QLabel("识别结果"));
    layout->addWidget(Text2);
    resize(720, 600);

    connect(options, &QButtonGroup::idClicked, this, &FServer2::OptionClicked);
    connect(cmdStop, &QPushButton::clicked, this, [this] { this->run.stopRequested = true; });
    connect(Dir1, &QTreeView::clicked, this, [this](const QModelIndex &index) { PointFileList(dirs->filePath(index)); });
    // The tree fills in as the model reads the folders, in the background: each
    // folder read on the way to the one shown moves it, so the view follows.
    connect(dirs, &QFileSystemModel::directoryLoaded, this, [this](const QString &loaded) {
        const QString prefix = loaded.endsWith('/') ? loaded : loaded + '/';
        if (!fileFolder.isEmpty() && (fileFolder + '/').startsWith(prefix))
            ShowFolderInTree();
    });
    connect(File1, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem *item) { RunSource(QDir(fileFolder).filePath(item->text())); });
    connect(txtPath, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (QFileInfo(text).isFile())
            PointFileList(QFileInfo(text).path());
    });
    connect(&run, &AsrTestRun::output, this, [this](const QString &text) {
        Text2->moveCursor(QTextCursor::End);
        Text2->insertPlainText(QString(text).replace("\r\n", "\n"));
        Text2->moveCursor(QTextCursor::End);
    });
    connect(&run, &AsrTestRun::runningChanged, this, [this](bool running) {
        File1->setEnabled(!running);
        if (running)
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        else
            QGuiApplication::restoreOverrideCursor();
    });
}

void FServer2::Load(const QString &testFile)
{
    show();
    setWindowTitle(windowTitle() + " 版本:" + QString::number(DIALHOST_REVISION));
    options->button(AsrTestRun::OptionOf(run.recognizer.session.engineType))->click();
    if (testFile.isEmpty()) {
        const QString remembered = ReadUserSetting("TestPath").toString();
        if (!remembered.isEmpty() && QFileInfo(remembered).isDir())
            PointFileList(remembered);
        return;
    }
    RunSource(testFile);
}

QString FServer2::Results() const
{
    return Text2->toPlainText();
}

void FServer2::PointFileList(const QString &folder)
{
    fileFolder = folder;
    ShowFolderInTree();
    File1->clear();
    File1->addItems(QDir(folder).entryList(AsrTestRun::Patterns(), QDir::Files, QDir::Name));
}

void FServer2::ShowFolderInTree()
{
    const QModelIndex index = dirs->index(fileFolder);
    Dir1->setCurrentIndex(index);
    Dir1->scrollTo(index, QAbstractItemView::PositionAtCenter); // its parents opened
}

void FServer2::OptionClicked(int option)
{
    run.ChooseEngine(option);
    run.RunRecognition();
}

void FServer2::RunSource(const QString &chosen)
{
    const AsrTestRun::Source source = run.PrepareSource(chosen);
    if (!source.problem.isEmpty())
        emit run.output(source.problem + "\r\n");
    if (source.path.isEmpty())
        return;
    txtPath->setText(source.path);
    PointFileList(QFileInfo(source.path).path());
    run.recognizer.session.asrSourceFile = source.path;
    run.RunRecognition();
}

void FServer2::closeEvent(QCloseEvent *event)
{
    // Without a folder on show, the stored TestPath is kept rather than overwritten with nothing.
    if (!fileFolder.isEmpty())
        WriteUserSetting("TestPath", fileFolder);
    // A run may still be going when the window closes, so it is asked to stop.
    run.stopRequested = true;
    event->accept();
}
