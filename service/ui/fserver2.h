// fserver2.h - the recognition test window: folder and file lists, the engine
// options, stop, and the results box. It shows and forwards; AsrTestRun does the work.
#pragma once
#include <QWidget>

class AsrTestRun;
class QButtonGroup;
class QFileSystemModel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QTreeView;

class FServer2 : public QWidget {
    Q_OBJECT
public:
    explicit FServer2(AsrTestRun &run);

    // The form's load: the engine option of the current type, then the test file
    // (or the remembered folder when there is none).
    void Load(const QString &testFile);

    QString Results() const;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void PointFileList(const QString &folder);
    // The file list's folder selected in the tree, its parents open, in view.
    void ShowFolderInTree();
    void OptionClicked(int option);
    void RunSource(const QString &chosen);

    AsrTestRun &run;
    QLineEdit *txtPath;
    QTreeView *Dir1;
    QFileSystemModel *dirs;
    QListWidget *File1;
    QString fileFolder;
    QButtonGroup *options;
    QPushButton *cmdStop;
    QPlainTextEdit *Text2;
};
