// Pictures of the program for the README. Runs only when QUORVANE_SCREENSHOT_DIR names a
// folder (scripts/screenshots.sh sets it and runs this under Xvfb).
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QComboBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTreeWidget>

#include <filesystem>

#include "core/app_info.h"
#include "core/data_files.h"
#include "core/ini_file.h"
#include "core/database.h"
#include "core/run_journal.h"
#include "directory/category_pages.h"
#include "directory/detail_panes.h"
#include "widgets/export_command.h"
#include "directory/industry_page.h"
#include "directory/industry_tree.h"
#include "tasks/merge_command.h"
#include "directory/record_search.h"
#include "sim/site_data.h"

#include "tasks/add_task_dialog.h"
#include "tasks/find_page.h"
#include "widgets/grids.h"
#include "widgets/grid_filter_bar.h"
#include "widgets/member_grid.h"
#include "tasks/task_commands.h"
#include "tasks/task_pages.h"
#include "tasks/task_property_dialog.h"
#include "tests/support/proxy_servers.h"
#include "tests/ui/gui_fixture.h"
#include "widgets/dialog_ex.h"
#include "ui/about_dialog.h"
#include "ui/help_window.h"
#include "ui/main_window.h"
#include "ui/options_dialog.h"

namespace qv::test {
namespace {

using namespace std::chrono_literals;

QString ShotFile(const char* name) {
    return qEnvironmentVariable("QUORVANE_SCREENSHOT_DIR") + u'/' + QString::fromUtf8(name);
}

bool Save(QWidget* widget, const char* name) {
    QApplication::processEvents();
    return widget->grab().save(ShotFile(name));
}

// A category file of the simulator's companies for `keyword`, enciphered as supplied.
void MakeCategoryFile(int id, const std::string& name, const std::string& keyword) {
    std::filesystem::create_directories(AppInfo->CategoryDir);
    std::string path = AppInfo->CategoryDir + "1." + std::to_string(id) + "." + name + ".db";
    CreateDatabaseFile(path, true);
    ExecuteOnDatabaseFile(path, kCreateDataListSql);
    SiteData data(7, 120, "http://china.alibaba.com");
    Connection db(path, DatabaseKind::DataFile);
    db.Execute("BEGIN");
    for (const SimCompany& company : data.CompaniesFor(keyword)) db.Execute(BuildInsertStatement(company.values));
    db.Execute("COMMIT");
}

void OpenCategory(directory::IndustryPage& page, int id) {
    for (QTreeWidgetItemIterator it(page.tree()); *it; ++it)
        if (auto* r = directory::IndustryOf(*it); r && r->Level == directory::ilCategory && r->ID == id) {
            page.tree()->setCurrentItem(*it);
            page.CategoryTVDblClick();
            return;
        }
    ADD_FAILURE() << "no category " << id;
}

class Screenshots : public MainWindowFixture {
protected:
    Screenshots() : MainWindowFixture(SiteWith(200, 40)) {}
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("QUORVANE_SCREENSHOT_DIR")) GTEST_SKIP() << "no screenshot folder";
    }
};

TEST_F(Screenshots, MainWindowAddTaskDialogAndErrorDetails) {
    window->resize(1100, 680);
    window->move(0, 0);
    bool saved_dialog = false;
    WhenShown<tasks::TfrmAddTask>([&](tasks::TfrmAddTask* d) {
        d->findChild<QLineEdit*>(QStringLiteral("KeywordEdit"))->setText(QStringLiteral("LED灯"));
        saved_dialog = Save(d, "add-task-dialog.png");
        d->findChild<QPushButton*>(QStringLiteral("OkBTN"))->click();
    });
    WhenShown<tasks::TfrmTaskProperty>([&](tasks::TfrmTaskProperty* d) {
        Save(d, "task-properties-dialog.png");
        d->findChild<QPushButton*>(QStringLiteral("OkBTN"))->click();
    });
    Trigger("actAddTask");
    AddTaskThroughDialogs("五金", "五金工具");
    AddTaskThroughDialogs("服装", "服装");
    for (const char* name : {"LED灯", "五金工具", "服装"}) {
        SelectTask(name);
        Trigger("actStart");
    }
    SelectTask("服装");
    Trigger("actPause");
    SelectTask("LED灯");
    ASSERT_TRUE(RunUntil([&] { return PageRecords("LED灯") >= 25; }));
    // Speed and time left need a few seconds of the run.
    QTableWidget* list = window->commands().taskList();
    ASSERT_TRUE(RunUntil([&] { return !widgets::CellText(list, 0, 10).isEmpty(); }));
    ProcessFor(100ms);
    EXPECT_TRUE(saved_dialog);
    EXPECT_TRUE(Save(window.get(), "main-window.png"));
    EXPECT_TRUE(Save(list, "task-list-progress.png"));

    auto form = widgets::CreateDetailMessageDialog(
        QStringLiteral("抓取满足条件的任务数据时产生错误，错误信息如下："),
        QStringLiteral("连接失败\n\n网址：http://search.china.alibaba.com/search/company_search.htm?"
                       "filt=y&categoryId=0&keywords=%B5%C6%BE%DF\n已经尝试 6 次，服务器没有应答。"),
        widgets::MsgDlgType::mtError, widgets::mbOK | widgets::mbDetails);
    form->show();
    form->toggleDetails();
    EXPECT_TRUE(Save(form.get(), "error-details.png"));

    Trigger("actCancel");
    SelectTask("五金工具");
    WhenShown<ui::TOptionsFrm>([](ui::TOptionsFrm* d) {
        Save(d, "options-dialog.png");
        d->reject();
    });
    window->action("actOptions")->trigger();
    // The proxies page after 测试代理: one proxy that answers, one that is not there.
    auto tiny = ProxyServer::Start(ProxyServer::Kind::Http, "127.0.0.2");
    ASSERT_TRUE(tiny) << "tinyproxy is not installed";
    const std::string proxies = tiny->Url() + "\nsocks5://buyer:hunter2@127.0.0.1:" +
                                std::to_string(FreeLoopbackPort()) + "\n";
    WhenShown<ui::TOptionsFrm>([&](ui::TOptionsFrm* d) {
        d->findChild<QTabWidget*>()->setCurrentIndex(1);
        d->findChild<QPlainTextEdit*>(QStringLiteral("ProxiesMEM"))->setPlainText(QString::fromStdString(proxies));
        auto* test = d->findChild<QPushButton*>(QStringLiteral("TestProxyBTN"));
        test->click();
        RunUntil([&] { return test->isEnabled(); });
        Save(d, "options-proxies.png");
        d->reject();
    });
    window->action("actOptions")->trigger();
    WhenShown<ui::TAboutFrm>([](ui::TAboutFrm* d) {
        Save(d, "about-box.png");
        d->reject();
    });
    window->action("actAbout")->trigger();
}

TEST_F(Screenshots, DirectoryPageWithASearchHit) {
    MakeCategoryFile(601, "家具", "家具");
    MakeCategoryFile(605, "灯具", "灯具");
    window->resize(1200, 760);
    window->move(0, 0);
    window->mainPages()->setCurrentIndex(1);
    directory::IndustryPage& page = window->industryPage();
    OpenCategory(page, 601);
    OpenCategory(page, 605);
    ASSERT_EQ(page.pages().PageCount(), 2);
    QTreeWidget* tree = page.tree();
    tree->setCurrentItem(nullptr);
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        if (auto* r = directory::IndustryOf(*it); r && r->Level == directory::ilGroup && r->ID == 6) {
            (*it)->setExpanded(true);
            tree->setCurrentItem((*it)->child(4));
        }
    page.search().searchBox()->setEditText(QStringLiteral("照明"));
    page.search().fieldList()->setCurrentIndex(1);
    page.search().searchButton()->click();
    page.search().searchButton()->click();
    ASSERT_GT(page.search().LastFoundRow(), 1);
    ProcessFor(100ms);
    EXPECT_TRUE(Save(window.get(), "directory-page.png"));
    page.panes().setCurrentIndex(1);
    EXPECT_TRUE(Save(window.get(), "directory-company.png"));
}

TEST_F(Screenshots, ACategorySortedAndFiltered) {
    MakeCategoryFile(605, "灯具", "灯具");
    window->resize(1200, 760);
    window->move(0, 0);
    window->mainPages()->setCurrentIndex(1);
    directory::IndustryPage& page = window->industryPage();
    OpenCategory(page, 605);
    widgets::MemberGridView* grid = page.pages().ShownPage()->record().MemberGrid;
    emit grid->horizontalHeader()->sectionClicked(1);  // 公司名称 by pinyin
    widgets::GridFilterBar* bar = widgets::FilterBarOf(grid);
    ASSERT_TRUE(bar);
    bar->FillProvinces();
    ASSERT_GT(bar->provinceBox()->count(), 1);
    // The province with the most records, and a text within it.
    int most = 1, most_shown = 0;
    for (int i = 1; i < bar->provinceBox()->count(); ++i) {
        widgets::RecordFilter filter;
        filter.province = bar->provinceBox()->itemData(i).toInt();
        grid->ApplyFilter(filter);
        if (grid->order()->ShownCount() > most_shown) {
            most = i;
            most_shown = grid->order()->ShownCount();
        }
    }
    bar->provinceBox()->setCurrentIndex(most);
    emit bar->provinceBox()->activated(most);
    bar->textBox()->setText(QStringLiteral("照明"));
    QTest::keyClick(bar->textBox(), Qt::Key_Return);
    ASSERT_TRUE(grid->order()->Filtered());
    grid->setCurrentIndex(grid->model()->index(0, 1));
    ProcessFor(100ms);
    EXPECT_TRUE(Save(window.get(), "grid-sorted-filtered.png"));
}

TEST_F(Screenshots, MergeDialogItsSummaryAndASearchAcrossTasks) {
    // Four weeks of searches whose results overlap, as a user's tasks do.
    SiteData data(7, 90, "http://china.alibaba.com");
    const std::vector<SimCompany>& lamps = data.CompaniesFor("LED灯");
    const std::vector<SimCompany>& lights = data.CompaniesFor("照明");
    const std::pair<const char*, std::vector<const SimCompany*>> tasks[] = {
        {"LED灯 第1周", {}}, {"照明 第1周", {}}, {"LED灯 第2周", {}}, {"照明 第2周", {}}};
    for (size_t t = 0; t < std::size(tasks); ++t) {
        const std::string name = tasks[t].first;
        InsertTask(name, site.SearchUrl(name));
        const std::string file = DataFile(name);
        CreateDatabaseFile(file, true);
        ExecuteOnDatabaseFile(file, kCreateDataListSql);
        Connection db(file, DatabaseKind::DataFile);
        db.Execute("BEGIN");
        const auto& own = t % 2 == 0 ? lamps : lights;
        const auto& other = t % 2 == 0 ? lights : lamps;
        for (size_t i = t < 2 ? 0 : 30; i < own.size() - (t < 2 ? 30 : 0); ++i)
            db.Execute(BuildInsertStatement(own[i].values));
        for (size_t i = 0; i < 12; ++i) db.Execute(BuildInsertStatement(other[i * 5].values));
        db.Execute("COMMIT");
    }
    window->commands().LoadTasks();
    window->commands().FillTaskListGrid();
    window->resize(1100, 680);
    window->move(0, 0);

    WhenShown<tasks::MergeDialog>([&](tasks::MergeDialog* d) {
        d->fileEdit()->setText(QStringLiteral("/home/user/客户名单.xlsx"));
        EXPECT_TRUE(Save(d, "merge-dialog.png"));
        d->fileEdit()->setText(QString::fromStdString(dir.file("客户名单.xlsx")));
        d->accept();
    });
    Trigger("actMergeExport");
    const QString summary = QString::fromStdString(messages.Last())
                                .replace(QString::fromStdString(dir.file("客户名单.xlsx")),
                                         QStringLiteral("/home/user/客户名单.xlsx"));
    ASSERT_TRUE(summary.startsWith(QStringLiteral("合并导出完成"))) << summary.toStdString();
    auto form = widgets::CreateDetailMessageDialog(summary, QString(), widgets::MsgDlgType::mtInformation,
                                                   widgets::mbOK);
    form->show();
    EXPECT_TRUE(Save(form.get(), "merge-summary.png"));

    Trigger("actFindInTasks");
    tasks::FindPage& find = window->findPage();
    find.textBox()->setText(QStringLiteral("照明"));
    find.fieldBox()->setCurrentText(QStringLiteral("公司名称"));
    find.StartSearch();
    ASSERT_TRUE(RunUntil([&] { return !find.Searching(); }));
    ASSERT_GT(find.results()->rowCount(), 3);
    find.results()->selectRow(2);
    ProcessFor(100ms);
    EXPECT_TRUE(Save(window.get(), "find-in-tasks.png"));
}

// The task list as a new start of the program finds it: each task's state, records and
// last run come from its data file.
class RestartScreenshots : public MainWindowFixture {
protected:
    RestartScreenshots() : MainWindowFixture(SiteWith(60, 5)) {}
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("QUORVANE_SCREENSHOT_DIR")) GTEST_SKIP() << "no screenshot folder";
    }
};

TEST_F(RestartScreenshots, TaskListAfterARestart) {
    AddTaskThroughDialogs("LED灯");
    AddTaskThroughDialogs("五金", "五金工具");
    AddTaskThroughDialogs("服装");
    InsertTask("灯具（网站无法连接）", "http://127.0.0.1:1/search/company_search.htm?keywords=%B5%C6%BE%DF",
               "所有省份;所有城市;所有经营模式;所有注册年份;");
    window->commands().LoadTasks();
    window->commands().FillTaskListGrid();
    for (const char* name : {"LED灯", "灯具（网站无法连接）"}) {
        SelectTask(name);
        Trigger("actStart");
        ASSERT_TRUE(RunUntil([&] { return TaskEnded(name); })) << name;
    }
    for (const char* name : {"五金工具", "服装"}) {
        SelectTask(name);
        Trigger("actStart");
    }
    ASSERT_TRUE(RunUntil([&] { return PageRecords("五金工具") >= 20 && PageRecords("服装") >= 30; }));
    Trigger("actCancel");
    // 服装 as a run ends that the process did not survive: its file never heard the end.
    RecordRunStart(DataFile("服装"));

    window.reset();
    window = std::make_unique<ui::TMainFrm>();
    window->resize(1100, 680);
    window->move(0, 0);
    window->show();
    QApplication::processEvents();
    SelectTask("LED灯");
    EXPECT_TRUE(Save(window->commands().taskList(), "task-list-restart.png"));
}

// The menus with their keys and underlined letters, each open over the window, as the
// screen shows it (a menu is a window of its own).
TEST_F(Screenshots, MenusWithTheirKeys) {
    window->resize(900, 560);
    window->move(0, 0);
    AddTaskThroughDialogs("LED灯", "LED灯-深圳");
    ProcessFor(100ms);
    for (const auto& [title, file] : {std::pair{"任务(&T)", "menu-tasks.png"}, std::pair{"文件(&F)", "menu-file.png"},
                                      std::pair{"帮助(&H)", "menu-help.png"}}) {
        QMenu* menu = nullptr;
        QRect at;
        for (QAction* a : window->menuBar()->actions()) {
            if (a->text() != QString::fromUtf8(title)) continue;
            menu = a->menu();
            at = window->menuBar()->actionGeometry(a);
        }
        ASSERT_TRUE(menu) << title;
        menu->popup(window->menuBar()->mapToGlobal(at.bottomLeft()));
        ProcessFor(300ms);
        const QPoint corner = window->mapToGlobal(QPoint(0, 0));
        const QRect shown = QRect(corner, QSize(520, 60)).united(menu->geometry()).adjusted(0, 0, 8, 8);
        const QPixmap picture = QGuiApplication::primaryScreen()->grabWindow(0, shown.x(), shown.y(), shown.width(), shown.height());
        EXPECT_TRUE(picture.save(ShotFile(file))) << file;
        menu->hide();
        ProcessFor(100ms);
    }
}

// What daily use shows: the task list with each task's keyword, the add dialog given back
// after a failed count fetch, a failed export with its reason, Qt's file dialog in
// Chinese, and the user guide.
TEST_F(Screenshots, DailyUseListDialogsAndHelp) {
    window->resize(1100, 680);
    window->move(0, 0);
    AddTaskThroughDialogs("LED灯", "LED灯-深圳");
    AddTaskThroughDialogs("五金", "五金工具");
    InsertTask("照明工业", site.CategorySearchUrl(58), "照明工业;");
    window->commands().LoadTasks();
    window->commands().FillTaskListGrid();
    ProcessFor(100ms);
    EXPECT_TRUE(Save(window->commands().taskList(), "task-list-keywords.png"));

    // The marketplace is down: the error, then the dialog with what was entered.
    WriteSetting(AppInfo->SettingsFile, settings::kSearchHost, std::string("http://127.0.0.1:9"));
    bool saved_again = false;
    WhenShown<tasks::TfrmAddTask>([&](tasks::TfrmAddTask* d) {
        d->findChild<QLineEdit*>(QStringLiteral("KeywordEdit"))->setText(QStringLiteral("灯具"));
        d->findChild<QComboBox*>(QStringLiteral("ProvinceCB"))->setCurrentText(QStringLiteral("广东"));
        d->findChild<QComboBox*>(QStringLiteral("CityCB"))->setCurrentText(QStringLiteral("深圳"));
        d->findChild<QPushButton*>(QStringLiteral("OkBTN"))->click();
        WhenShown<tasks::TfrmAddTask>([&](tasks::TfrmAddTask* again) {
            saved_again = Save(again, "add-task-after-failure.png");
            again->reject();
        });
    });
    messages.Clear();
    Trigger("actAddTask");
    EXPECT_TRUE(saved_again);
    ASSERT_FALSE(messages.shown.empty());
    auto error = widgets::CreateDetailMessageDialog(messages.shown[0].message, messages.shown[0].detail,
                                                    messages.shown[0].kind, messages.shown[0].buttons);
    error->show();
    error->toggleDetails();
    EXPECT_TRUE(Save(error.get(), "add-task-error.png"));
    error->hide();  // the screen is taken for the save dialog's types below

    // The save dialog in Chinese, then what a failed export says (a folder that is gone).
    SelectTask("LED灯-深圳");
    Trigger("actViewData");
    WhenShown<QFileDialog>([&](QFileDialog* dialog) {
        dialog->setDirectory(QString::fromStdString(AppInfo->ProgramDir));
        ProcessFor(200ms);
        Save(dialog, "file-dialog-chinese.png");
        // The file types, their list opened: the popup is a window of its own, so the
        // screen is taken where the two lie.
        auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        ASSERT_NE(types, nullptr);
        types->showPopup();
        ProcessFor(300ms);
        const QRect area = dialog->frameGeometry().united(types->view()->window()->frameGeometry());
        dialog->screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).save(ShotFile("file-dialog-types.png"));
        types->hidePopup();
        dialog->reject();
    });
    window->pages().gridMenu().actExport->trigger();
    const QString target = QString::fromStdString(AppInfo->ProgramDir + "已删除的文件夹/客户.xlsx");
    QString reason;
    try {
        widgets::ExportGrid(widgets::MemberGridSource(*window->pages().ShownPage()->record().MemberGrid),
                              target.toStdString(), widgets::ExportFormat::Xlsx);
    } catch (const widgets::ExportError& e) {
        reason = QString::fromUtf8(e.what());
    }
    ASSERT_FALSE(reason.isEmpty());
    auto failed = widgets::CreateDetailMessageDialog(widgets::ExportFailureText(target, reason), reason,
                                                     widgets::MsgDlgType::mtWarning,
                                                     widgets::mbOK | widgets::mbDetails);
    failed->show();
    EXPECT_TRUE(Save(failed.get(), "export-failed.png"));

    window->SetHelpPage(QString::fromStdString(ui::FindHelpPage(QUORVANE_BUILD_DIR)));
    window->ShowHelp(QString());
    ASSERT_TRUE(window->helpWindow());
    ProcessFor(100ms);
    EXPECT_TRUE(Save(window->helpWindow(), "help-page.png"));
}

// A week later: two tasks refreshed, their 上次变化 in the task list, the 变化 page of one,
// and its records with the last run's additions bold and its changed cells coloured.
class RefreshScreenshots : public MainWindowFixture {
protected:
    RefreshScreenshots() : MainWindowFixture(SiteWith(80, 0)) {}
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("QUORVANE_SCREENSHOT_DIR")) GTEST_SKIP() << "no screenshot folder";
    }
};

TEST_F(RefreshScreenshots, TaskListChangesPageAndMarkedGrid) {
    window->resize(1100, 680);
    window->move(0, 0);
    AddTaskThroughDialogs("LED灯");
    AddTaskThroughDialogs("五金", "五金工具");
    for (const char* name : {"LED灯", "五金工具"}) {
        SelectTask(name);
        Trigger("actStart");
        ASSERT_TRUE(RunUntil([&] { return TaskEnded(name); })) << name;
        window->pages().CloseTaskPage(window->pages().FindTaskPage(QString::fromUtf8(name)));
    }
    site.SetWeek(1);
    for (const char* name : {"LED灯", "五金工具"}) {
        messages.answers = {2};  // 更新已有公司
        SelectTask(name);
        Trigger("actStart");
        ASSERT_TRUE(RunUntil([&] { return TaskEnded(name); })) << name;
        window->pages().CloseTaskPage(window->pages().FindTaskPage(QString::fromUtf8(name)));
    }
    SelectTask("LED灯");
    ProcessFor(100ms);
    EXPECT_TRUE(Save(window->commands().taskList(), "task-list-changes.png"));
    Trigger("actViewChanges");
    ProcessFor(100ms);
    EXPECT_TRUE(Save(window.get(), "changes-page.png"));
    SelectTask("LED灯");
    Trigger("actViewData");
    ProcessFor(300ms);
    EXPECT_TRUE(Save(window.get(), "marked-grid.png"));
}

}  // namespace
}  // namespace qv::test
