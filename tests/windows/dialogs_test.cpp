// The ids a question's buttons carry: a script that presses Yes, No or Cancel (the
// stand-in's) means the answer a message box's button would.

#include "platform/win32/dialogs.hpp"

#include <gtest/gtest.h>

#include <set>

namespace tessivo::win32 {
namespace {

TEST(QuestionButtons, UnsavedTextIsSaveYesDiscardNoCancelCancel)
{
    // As the session asks it: 不保存, 取消, 保存; Enter saves, Escape cancels.
    const Question question{MessageKind::warning, "", "", {{"不保存", 'N'}, {"取消", 'C'}, {"保存", 'S'}}, 2, 1};
    EXPECT_EQ(answer_button_id(question, 2), IDYES);
    EXPECT_EQ(answer_button_id(question, 0), IDNO);
    EXPECT_EQ(answer_button_id(question, 1), IDCANCEL);
}

TEST(QuestionButtons, OfTwoTheOtherAnswerIsYesAndTheCancelOneNo)
{
    // Whichever the default: the cancel answer first and the default, or the other way round.
    const Question offer{MessageKind::error, "", "", {{"暂不保存", 'N'}, {"保存文本…", 'S'}}, 1, 0};
    EXPECT_EQ(answer_button_id(offer, 1), IDYES);
    EXPECT_EQ(answer_button_id(offer, 0), IDNO);
    const Question careful{MessageKind::warning, "", "", {{"取消", 'C'}, {"保存", 'S'}}, 0, 0};
    EXPECT_EQ(answer_button_id(careful, 1), IDYES);
    EXPECT_EQ(answer_button_id(careful, 0), IDNO);
    const Question cancel_last{MessageKind::warning, "", "", {{"载入", 'L'}, {"保留", 'K'}}, 0, 1};
    EXPECT_EQ(answer_button_id(cancel_last, 0), IDYES);
    EXPECT_EQ(answer_button_id(cancel_last, 1), IDNO);
}

TEST(QuestionButtons, EachAnswerOfALongerQuestionHasAnIdOfItsOwn)
{
    const Question question{MessageKind::information, "", "", {{"a", 0}, {"b", 0}, {"c", 0}, {"d", 0}, {"e", 0}}, 3, 4};
    std::set<int> ids;
    for (std::size_t answer = 0; answer < question.buttons.size(); ++answer) {
        ids.insert(answer_button_id(question, answer));
    }
    EXPECT_EQ(ids.size(), question.buttons.size());
    EXPECT_EQ(answer_button_id(question, 3), IDYES);
    EXPECT_EQ(answer_button_id(question, 4), IDCANCEL);
    EXPECT_EQ(ids.count(IDOK), 0u) << "OK presses a task dialog's first button, whatever it is";
}

}  // namespace
}  // namespace tessivo::win32
