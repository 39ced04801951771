/*
 * Runs one table of scenarios against whichever SecretStore the factory makes. Each scenario in
 * cases() is a list of steps; contractCases() hands out pointers to the scenarios as test
 * parameters, and the Steps test plays them in order on the store SetUp made for it. Later steps
 * rely on what earlier ones left in the store, so their order matters. setFactory must be called
 * before the tests run, or SetUp fails.
 */
#include "SecretStoreContract.h"

#include <optional>
#include <vector>

#include "EvernoteSecretItems.h"

namespace ztq::secrets::test {

namespace {

enum class Op { Store, Put, Lookup, Remove };

// One call and its expected outcome. A Store step must have a value, since it is dereferenced; a
// Put without one removes the item. The service comes last so that steps can leave it out.
struct Step {
    Op op;
    std::string account;
    std::optional<std::string> value;  // stored, or expected from a lookup
    SecretStatus expect;
    std::string service = "ztq-test";
};

const std::string kTokenAccount = evernoteTokenAccount("6F9619FF-8B86-D011-B42D-00C04FC964FF");
const std::string kSecretAccount = evernoteSecretAccount("6F9619FF-8B86-D011-B42D-00C04FC964FF");

constexpr char kEveryByteText[] = "nul\0\xff\n\t \xc3\xa9 end";
// The length is given because the text has a NUL after "nul", where a plain C string would end.
// Taking 1 off drops the terminator, leaving 14 bytes.
const std::string kEveryByte(kEveryByteText, sizeof kEveryByteText - 1);

StoreFactory& factory() {
    // Created on first use, so it is ready even if setFactory is called during static
    // initialization.
    static StoreFactory f;
    return f;
}

}  // namespace

struct StoreContractCase {
    const char* name;
    std::vector<Step> steps;
};

namespace {

using S = SecretStatus;

const std::vector<StoreContractCase>& cases() {
    // Static, because the test parameters are pointers into this table and must stay valid for the
    // whole run.
    static const std::vector<StoreContractCase> table = {
        {"StoreReadOverwriteRemove",
         {{Op::Store, "a", "first", S::Ok},
          {Op::Lookup, "a", "first", S::Ok},
          {Op::Store, "a", "second", S::Ok},
          {Op::Lookup, "a", "second", S::Ok},
          {Op::Remove, "a", {}, S::Ok},
          {Op::Lookup, "a", {}, S::NotFound}}},
        {"RemovingAMissingItemSucceeds",
         {{Op::Lookup, "never", {}, S::NotFound},
          {Op::Remove, "never", {}, S::Ok},
          {Op::Remove, "never", {}, S::Ok}}},
        {"EmptyStringIsAValueOnlyNoValueRemoves",
         {{Op::Put, "e", "", S::Ok},
          {Op::Lookup, "e", "", S::Ok},
          {Op::Put, "e", {}, S::Ok},
          {Op::Lookup, "e", {}, S::NotFound}}},
        {"EveryByteKept", {{Op::Store, "b", kEveryByte, S::Ok}, {Op::Lookup, "b", kEveryByte, S::Ok}}},
        {"TokenAndSecretItemsAreSeparate",
         {{Op::Store, kTokenAccount, "S=s1:U=1:E=abc", S::Ok, kEvernoteSecretService},
          {Op::Store, kSecretAccount, "", S::Ok, kEvernoteSecretService},
          {Op::Remove, kTokenAccount, {}, S::Ok, kEvernoteSecretService},
          {Op::Lookup, kTokenAccount, {}, S::NotFound, kEvernoteSecretService},
          {Op::Lookup, kSecretAccount, "", S::Ok, kEvernoteSecretService},
          {Op::Remove, kSecretAccount, {}, S::Ok, kEvernoteSecretService}}},
        {"ServicesAreSeparate",
         {{Op::Store, "same", "one", S::Ok, "ztq-test-one"},
          {Op::Store, "same", "two", S::Ok, "ztq-test-two"},
          {Op::Lookup, "same", "one", S::Ok, "ztq-test-one"},
          {Op::Remove, "same", {}, S::Ok, "ztq-test-two"},
          {Op::Lookup, "same", "one", S::Ok, "ztq-test-one"},
          {Op::Lookup, "same", {}, S::NotFound, "ztq-test-two"},
          {Op::Remove, "same", {}, S::Ok, "ztq-test-one"}}},
    };
    return table;
}

}  // namespace

void SecretStoreContract::setFactory(StoreFactory f) {
    factory() = std::move(f);
}

void SecretStoreContract::SetUp() {
    ASSERT_TRUE(factory()) << "no store factory set";
    // The first call fetches the factory, the second makes the store.
    m_store = factory()();
}

::testing::internal::ParamGenerator<const StoreContractCase*> contractCases() {
    std::vector<const StoreContractCase*> pointers;
    // Taken by reference: the address of a copy would dangle after each round.
    for (const auto& c : cases()) {
        pointers.push_back(&c);
    }
    return ::testing::ValuesIn(pointers);
}

std::string contractCaseName(const ::testing::TestParamInfo<const StoreContractCase*>& info) {
    return info.param->name;
}

// googletest finds this by argument lookup and prints the case name instead of a pointer address.
void PrintTo(const StoreContractCase* c, std::ostream* os) { *os << c->name; }

TEST_P(SecretStoreContract, Steps) {
    const StoreContractCase& c = *GetParam();
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
        const Step& step = c.steps[i];
        SCOPED_TRACE(::testing::Message() << "step " << i << " account " << step.account);
        switch (step.op) {
            case Op::Store:
                // Statuses are compared by name so that a failure shows words.
                EXPECT_EQ(statusName(m_store->store(step.service, step.account, *step.value)),
                          statusName(step.expect));
                break;
            case Op::Put:
                EXPECT_EQ(statusName(m_store->put(step.service, step.account, step.value)),
                          statusName(step.expect));
                break;
            case Op::Remove:
                EXPECT_EQ(statusName(m_store->remove(step.service, step.account)), statusName(step.expect));
                break;
            case Op::Lookup: {
                SecretLookup found = m_store->lookup(step.service, step.account);
                EXPECT_EQ(statusName(found.status), statusName(step.expect));
                // Compares the optionals themselves, so a stored empty string and no value count
                // as different.
                EXPECT_EQ(found.value, step.value);
                break;
            }
        }
    }
}

}  // namespace ztq::secrets::test
