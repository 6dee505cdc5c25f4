// The sound grid and the volume slider of the options window, driven as the user drives them.
#include <QLabel>
#include <QProxyStyle>
#include <QScrollBar>
#include <QSlider>
#include <QWheelEvent>

#include "OptionsFixture.h"

namespace {

using OptionsGridTest = OptionsFixture;

// Joins row reports in order, for tests that expect several reports in one send list.
std::vector<TSentRecord> Concat(std::initializer_list<std::vector<TSentRecord>> parts) {
  std::vector<TSentRecord> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// The grid has one header row plus one row per entry: 115 entries without the cabin announcements
// and 121 with them. Each case rebuilds both windows with recreate.
TEST_F(OptionsGridTest, GridShowsTheTableBelowItsHeader) {
  struct Case {
    Folder folder;
    int rows;
    int lastRow;
    const char* lastName;
    const char* lastDevice;
  };
  const Case cases[] = {
      {{.cabin = false}, 116, 115, "EXTERNAL HORN", "Ambient Exterior"},
      {{.cabin = true}, 122, 121, "turbulence", "Ambient Cabin"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rows);
    recreate(c.folder);
    EXPECT_EQ(grid().RowCount(), c.rows);
    EXPECT_EQ(playSoundsBackup.size(), static_cast<size_t>(c.rows));
    const QStringList header = {"Play", "Name", "Sound Device", "Volume"};
    for (int col = 0; col < 4; ++col) EXPECT_EQ(grid().Cells(col, 0), header[col]);
    EXPECT_EQ(grid().Cells(1, 1), "2500");
    EXPECT_EQ(grid().Cells(2, 1), "Main Speaker");
    EXPECT_EQ(grid().Cells(3, 1), "100");
    EXPECT_EQ(grid().Cells(2, 68), "Ambient Cockpit");  // EVAC
    EXPECT_EQ(grid().Cells(1, c.lastRow), c.lastName);
    EXPECT_EQ(grid().Cells(2, c.lastRow), c.lastDevice);
    EXPECT_EQ(grid().Cells(0, 5), "");
    EXPECT_EQ(grid().columnWidth(0), 64);
    EXPECT_EQ(grid().columnWidth(2), 100);
    EXPECT_EQ(grid().columnWidth(3), 64);
    EXPECT_EQ(grid().rowHeight(0), 24);
    // A fresh grid starts with its current cell at row 1, column 0.
    EXPECT_EQ(grid().Row(), 1);
    EXPECT_EQ(grid().Col(), 0);
  }
}

// The user reads every name, device and volume whole, and sees all four columns beside the
// scroll bar without scrolling sideways.
TEST_F(OptionsGridTest, EveryTextFitsItsCellAndTheColumnsFitTheGrid) {
  for (const bool cabin : {false, true}) {
    SCOPED_TRACE(cabin ? "121 entries" : "115 entries");
    recreate({.cabin = cabin});
    show();
    // The room a cell's text has: its rectangle less the style's margin on either side.
    const int margins = 2 * (grid().style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &grid()) + 1);
    for (int row = 1; row < grid().RowCount(); ++row) {
      for (const int col : {1, 2, 3}) {
        const QString text = grid().Cells(col, row);
        EXPECT_LE(grid().fontMetrics().horizontalAdvance(text), cellRect(col, row).width() - margins)
            << text.toStdString() << " in column " << col;
      }
    }
    // The columns together must fit within the viewport, so there is no sideways scrolling.
    EXPECT_LE(grid().horizontalHeader()->length(), grid().viewport()->width());
    EXPECT_TRUE(grid().verticalScrollBar()->isVisible());
  }
}

// Without bell.wav, row 74's name is empty. ".wav" is removed wherever it occurs, in any case:
// Mixed.WAV.Wav reads Mixed, and keep.wave loses its middle to read keepe. FormShow(nullptr)
// rebuilds the cells from the changed table.
TEST_F(OptionsGridTest, NameCellDropsEveryWavWhateverItsCaseAndIsEmptyWithoutBell) {
  create({.bell = false});
  EXPECT_EQ(grid().Cells(1, 74), "");
  playSounds[0].fname = dir.path() + "/Sounds/Mixed.WAV.Wav";
  playSounds[1].fname = dir.path() + "/Sounds/keep.wave";
  form2->FormShow(nullptr);
  EXPECT_EQ(grid().Cells(1, 1), "Mixed");
  EXPECT_EQ(grid().Cells(1, 2), "keepe");
}

// A click in column 0 toggles the row's entry (row 1 is entry 0) and sends its RowReport at once.
// The report has the count 116, then 160+row with the volume, 1000+row with Play and 2000+row with
// mute. A click in another column toggles nothing and sends nothing.
TEST_F(OptionsGridTest, ClickInThePlayColumnTogglesAndReportsAtOnce) {
  create();
  show();
  clickCell(0, 1);
  EXPECT_FALSE(playSounds[0].Play);
  EXPECT_EQ(sends(), RowReport(116, 1, 100, false, false));

  clearSends();
  clickCell(0, 1);
  EXPECT_TRUE(playSounds[0].Play);
  EXPECT_EQ(sends(), RowReport(116, 1, 100, true, false));

  clearSends();
  clickCell(1, 2);
  EXPECT_TRUE(playSounds[1].Play);
  EXPECT_TRUE(sends().empty());
}

// The click moves the current row, so the slider goes from 100 to 30. That move reports the same
// row again, giving two identical reports.
TEST_F(OptionsGridTest, ClickThatMovesTheSliderReportsTheRowASecondTime) {
  create();
  *playSounds[0].volume = 30;
  form2->FormShow(nullptr);
  show();
  clickCell(0, 1);
  EXPECT_EQ(sends(), Concat({RowReport(116, 1, 30, false, false), RowReport(116, 1, 30, false, false)}));
  EXPECT_EQ(form2->TrackBar1->value(), 30);
  EXPECT_EQ(form2->LabelVolume->text(), "30");
}

// The second click of a fast pair comes as a double-click, then its release.
TEST_F(OptionsGridTest, AFastSecondClickInThePlayColumnTogglesAgain) {
  create();
  show();
  const QPoint at = cellCentre(0, 3);
  QTest::mouseClick(grid().viewport(), Qt::LeftButton, {}, at);
  QTest::mouseDClick(grid().viewport(), Qt::LeftButton, {}, at);
  QTest::mouseRelease(grid().viewport(), Qt::LeftButton, {}, at);
  EXPECT_TRUE(playSounds[2].Play);
  EXPECT_EQ(sends(), Concat({RowReport(116, 3, 100, false, false), RowReport(116, 3, 100, true, false)}));

  // A double-click on another cell moves there and toggles that one.
  clearSends();
  QTest::mouseDClick(grid().viewport(), Qt::LeftButton, {}, cellCentre(0, 5));
  QTest::mouseRelease(grid().viewport(), Qt::LeftButton, {}, cellCentre(0, 5));
  EXPECT_EQ(grid().Row(), 5);
  EXPECT_FALSE(playSounds[4].Play);
  EXPECT_TRUE(playSounds[2].Play);
  EXPECT_EQ(sends(), RowReport(116, 5, 100, false, false));
}

// Each Down in column 0 enters a new row and toggles it: rows 2 to 4 are entries 1 to 3. Entry 0,
// the starting row, is left as it was.
TEST_F(OptionsGridTest, ArrowKeysDownThePlayColumnToggleEachRowEntered) {
  create();
  show();
  grid().setFocus();
  for (int i = 0; i < 3; ++i) QTest::keyClick(&grid(), Qt::Key_Down);
  EXPECT_TRUE(playSounds[0].Play);
  for (int entry = 1; entry <= 3; ++entry) EXPECT_FALSE(playSounds[entry].Play) << entry;
  EXPECT_TRUE(playSounds[4].Play);
  EXPECT_EQ(sends(), Concat({RowReport(116, 2, 100, false, false), RowReport(116, 3, 100, false, false),
                             RowReport(116, 4, 100, false, false)}));

  // A key that does not move the current cell is no click.
  clearSends();
  QTest::keyClick(&grid(), Qt::Key_Left);
  EXPECT_FALSE(playSounds[3].Play);
  EXPECT_TRUE(sends().empty());
  // Right leaves column 0, so the following Down toggles nothing and entry 4 keeps Play.
  QTest::keyClick(&grid(), Qt::Key_Right);
  QTest::keyClick(&grid(), Qt::Key_Down);
  EXPECT_TRUE(playSounds[4].Play);
}

// The shift-click selects rows 3 to 5, entries 2 to 4. Entry 3 starts off, so one release over the
// Play header flips each entry to the opposite state.
TEST_F(OptionsGridTest, ReleaseOverThePlayHeaderTogglesEachSelectedRow) {
  create();
  playSounds[3].Play = false;  // row 4
  show();
  clickCell(1, 3);
  clickCell(1, 5, Qt::ShiftModifier);
  ASSERT_EQ(grid().Selection().Top, 3);
  ASSERT_EQ(grid().Selection().Bottom, 5);
  const int current = grid().Row();
  clearSends();

  clickHeader(0);
  EXPECT_FALSE(playSounds[2].Play);
  EXPECT_TRUE(playSounds[3].Play);
  EXPECT_FALSE(playSounds[4].Play);
  // The current row is reported after each toggle, with the state of that moment.
  std::vector<std::vector<TSentRecord>> reports;
  // Each inner array is one toggle step and each column one possible current row, 3 to 5, indexed
  // by current-3. Each expected report therefore carries whatever Play that row has at that step.
  const bool playOfCurrent[3][3] = {{false, true, true}, {false, true, true}, {false, true, false}};
  for (int step = 0; step < 3; ++step)
    reports.push_back(RowReport(116, current, 100, playOfCurrent[step][current - 3], false));
  EXPECT_EQ(sends(), Concat({reports[0], reports[1], reports[2]}));

  clearSends();
  clickHeader(1);
  EXPECT_TRUE(sends().empty());
  EXPECT_FALSE(playSounds[2].Play);
}

// With a single row selected, the release over the Play header toggles nothing and sends nothing.
TEST_F(OptionsGridTest, ReleaseOverThePlayHeaderWithOneRowSelectedDoesNothing) {
  create();
  show();
  clickCell(1, 3);
  clearSends();
  clickHeader(0);
  EXPECT_TRUE(playSounds[2].Play);
  EXPECT_TRUE(sends().empty());
}

// Over the cells or over the scroll bar, the wheel acts alike.
class OptionsWheelTest : public OptionsFixture, public ::testing::WithParamInterface<bool> {
 protected:
  // The parameter chooses the vertical scroll bar when true and the cells' viewport when false.
  QWidget& wheelTarget() const {
    return GetParam() ? static_cast<QWidget&>(*grid().verticalScrollBar()) : *grid().viewport();
  }

  void wheel(int steps) {
    QWidget& target = wheelTarget();
    // Over the cells, the point is column 1 of the top row, so it moves with each scroll.
    const QPoint at = GetParam() ? target.rect().center() : cellCentre(1, grid().TopRow());
    for (int i = 0; i < std::abs(steps); ++i) {
      // Each event is one 120-unit notch. Positive steps send a negative y delta, which scrolls
      // down.
      QWheelEvent event(at, target.mapToGlobal(at), QPoint(), QPoint(0, steps > 0 ? -120 : 120), Qt::NoButton,
                        Qt::NoModifier, Qt::NoScrollPhase, false);
      QApplication::sendEvent(&target, &event);
    }
  }
};

INSTANTIATE_TEST_SUITE_P(Over, OptionsWheelTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "TheScrollBar" : "TheCells"; });

// Each notch scrolls exactly one row. 200 notches stop at the ends, with row 115 (model row 114)
// alone at the top. The current cell, sends and every Play stay as they were.
TEST_P(OptionsWheelTest, EachStepScrollsOneRowAndStopsAtBothEndsWithoutMovingTheCurrentCell) {
  create();
  show();
  clickCell(1, 2);
  clearSends();
  ASSERT_TRUE(wheelTarget().isVisible());

  wheel(-1);
  EXPECT_EQ(grid().TopRow(), 1);
  wheel(1);
  EXPECT_EQ(grid().TopRow(), 2);
  wheel(3);
  EXPECT_EQ(grid().TopRow(), 5);
  wheel(-2);
  EXPECT_EQ(grid().TopRow(), 3);
  wheel(200);
  EXPECT_EQ(grid().TopRow(), 115);  // the last row alone at the top
  EXPECT_EQ(grid().rowAt(0), 114);
  wheel(-200);
  EXPECT_EQ(grid().TopRow(), 1);

  EXPECT_EQ(grid().Row(), 2);
  EXPECT_EQ(grid().Col(), 1);
  EXPECT_TRUE(sends().empty());
  for (const TplaySound& entry : playSounds) EXPECT_TRUE(entry.Play);
}

// Rows 10 to 12 (entries 9 to 11) take the slider's 40, while entries 8 and 12 keep 100. Only the
// current row is reported, once.
TEST_F(OptionsGridTest, SliderSetsEverySelectedVolumeAndReportsTheCurrentRowOnce) {
  create();
  show();
  clickCell(1, 10);
  clickCell(1, 12, Qt::ShiftModifier);
  const int current = grid().Row();
  clearSends();

  form2->TrackBar1->setValue(40);
  for (int entry = 9; entry <= 11; ++entry) {
    EXPECT_EQ(*playSounds[entry].volume, 40) << entry;
    EXPECT_EQ(grid().Cells(3, entry + 1), "40");
  }
  EXPECT_EQ(*playSounds[8].volume, 100);
  EXPECT_EQ(*playSounds[12].volume, 100);
  EXPECT_EQ(form2->LabelVolume->text(), "40");
  EXPECT_EQ(sends(), RowReport(116, current, 40, true, false));
  // The snapshot shares the volume cells.
  EXPECT_EQ(*playSoundsBackup[10].volume, 40);
}

// Entry 4 holds 150, above the slider's maximum of 100. Setting the slider to the value it already
// has changes nothing, so the label keeps 150. Coming from 40, the slider is set to its maximum of
// 100, and the clicked row takes that 100.
TEST_F(OptionsGridTest, VolumeBeyondTheSliderShowsUnchangedUntilTheSliderMoves) {
  create();
  *playSounds[4].volume = 150;
  form2->FormShow(nullptr);
  EXPECT_EQ(grid().Cells(3, 5), "150");
  show();

  // The slider already stands at 100: nothing changes.
  clickCell(1, 5);
  EXPECT_EQ(form2->TrackBar1->value(), 100);
  EXPECT_EQ(form2->LabelVolume->text(), "150");
  EXPECT_EQ(*playSounds[4].volume, 150);
  EXPECT_TRUE(sends().empty());

  // From elsewhere, the click puts the slider at 100, which the clicked row then takes.
  clickCell(1, 1);
  form2->TrackBar1->setValue(40);
  clearSends();
  clickCell(1, 5);
  EXPECT_EQ(form2->TrackBar1->value(), 100);
  EXPECT_EQ(*playSounds[4].volume, 100);
  EXPECT_EQ(grid().Cells(3, 5), "100");
  EXPECT_EQ(form2->LabelVolume->text(), "100");
  EXPECT_EQ(sends(), RowReport(116, 5, 100, true, false));
}

// With an empty table the grid keeps only its header row. The slider has no entries to change, and
// closing sends a single list message with the count 1.
TEST_F(OptionsGridTest, WithoutATableTheGridHasNoRowsToChange) {
  create();
  // The table stays empty when the main window's creation fails before building it.
  playSounds.clear();
  form2 = std::make_unique<TForm2>();
  Form2 = form2.get();
  form2->FormCreate(form2.get());
  show();
  EXPECT_EQ(grid().RowCount(), 1);
  form2->TrackBar1->setValue(40);
  EXPECT_TRUE(sends().empty());
  form2->close();
  EXPECT_EQ(sends(), std::vector<TSentRecord>{ListMessage(159, 1)});
  EXPECT_TRUE(errors.empty());
}

// Records where the style draws check-box indicators.
class IndicatorRecorder : public QProxyStyle {
 public:
  struct Box {
    QRect rect;
    bool checked;
  };
  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
    // Records every check-box indicator with its rectangle and whether it is drawn on, then draws
    // it as usual.
    if (element == PE_IndicatorCheckBox) boxes.push_back({option->rect, option->state.testFlag(State_On)});
    QProxyStyle::drawPrimitive(element, option, painter, widget);
  }
  // mutable because drawPrimitive is const.
  mutable std::vector<Box> boxes;
};

TEST_F(OptionsGridTest, PlayColumnShowsTheStylesCheckBoxOfEachEntry) {
  create();
  playSounds[1].Play = false;
  auto* recorder = new IndicatorRecorder;  // the grid's style does not take ownership
  grid().setStyle(recorder);
  show();
  recorder->boxes.clear();
  const QImage image = grid().grab().toImage();

  const int width = recorder->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, &grid());
  const int height = recorder->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, &grid());
  for (int row : {1, 2, 3}) {
    const QRect cell = cellRect(0, row);
    // The indicator is expected 4 pixels in from the cell's left edge and centred vertically, at
    // the style's indicator size.
    const QRect expected(cell.left() + 4, cell.top() + (cell.height() - height) / 2, width, height);
    const auto drawn = std::find_if(recorder->boxes.begin(), recorder->boxes.end(),
                                    [&](const IndicatorRecorder::Box& box) { return box.rect == expected; });
    ASSERT_NE(drawn, recorder->boxes.end()) << row;
    EXPECT_EQ(drawn->checked, row != 2) << row;
  }
  // The Play column is white even where it is selected.
  const QRect current = cellRect(0, 1);
  // Row 1 is current, and so selected. One pixel inside its Play cell must still be white, after
  // mapping from viewport to grid coordinates for the grabbed image.
  EXPECT_EQ(image.pixelColor(grid().viewport()->mapTo(&grid(), current.topLeft() + QPoint(1, 1))),
            QColor(Qt::white));
  // The style is reset before the recorder is deleted, so the grid is left with no pointer to a
  // deleted style.
  grid().setStyle(nullptr);
  delete recorder;
}

}  // namespace
