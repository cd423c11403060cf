/*
 * Tests how a JSON server catalogue becomes the app's city list, and how the app then finds and
 * keeps the network gateway. CountryGroups::fromServers groups raw records by country,
 * Server::modelsFromDictionaryArray turns the groups into models, and AppDelegate::initServers
 * builds the sorted, named allCities from them and sends the shared helper a default-route lookup.
 * The helper's replies are fed through environment.helper and take effect only when the main queue
 * runs or the test clock advances. That is when the gateway is stored, the resolver configuration
 * is backed up or restored, and a retry two seconds later is scheduled. The fixture installs a new
 * delegate and helper controller as the shared ones before each test.
 */
#include "HelperService/CorvantisHelperController/HelperService.hpp"
#include "HelperService/CorvantisHelperInterface/HelperWireCodec.hpp"
#include "app/AppDelegate.hpp"
#include "app/CountryGroups.hpp"
#include "app/Server.hpp"
#include "app/StringSlice.hpp"
#include "fixtures/AppTestEnvironment.hpp"
#include "fixtures/Fakes.hpp"
#include "fixtures/RecordingDestination.hpp"
#include "PRQLogger/PRQLogger.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using corvantis::City;
using corvantis::CountryGroups;
using corvantis::Server;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

// Commands are compared as exact text, so this string must match the one the delegate sends,
// character for character.
constexpr const char* findGatewayCommand = "netstat -nr | grep '^default' | awk 'NR==1{print $2}'";

// Builds a minimal record with a status of the text "1", which keeps it. The status is a json so
// that numbers and null can be passed as well.
json server(const std::string& country, const std::string& city, const std::string& name, json status = "1") {
    return {{"serverstatus", std::move(status)}, {"country", country}, {"city", city}, {"name", name}};
}

// Chains the grouping and the model conversion, so initServers receives Server models built from
// raw records.
std::vector<std::shared_ptr<Server>> groupsOf(const json& servers) {
    return Server::modelsFromDictionaryArray(CountryGroups::fromServers(servers));
}

// A city without a name shows as "(none)", so it still counts in the compared list.
std::vector<std::string> names(const std::vector<std::shared_ptr<City>>& cities) {
    std::vector<std::string> listed;
    for (const auto& city : cities) listed.push_back(city->name.value_or("(none)"));
    return listed;
}

class CityListTest : public ::testing::Test {
protected:
    // Both shared instances point at this fixture's members, so each test starts from a new
    // delegate and helper controller.
    void SetUp() override {
        corvantis::AppDelegate::setShared(delegate);
        corvantis::HelperService::setShared(helper);
    }

    // Gives the first reply to the helper's one call.
    void answer(const std::optional<std::string>& text) {
        // The text is wrapped in the helper's wire reply format. An empty optional encodes a reply
        // with no text at all.
        environment.helper->answer(0, corvantis::helper::HelperWireCodec::encodeTextReply(text));
    }

    // Declared before delegate and helper, so it is constructed before them and destroyed after
    // them.
    corvantis::testing::AppTestEnvironment environment;
    std::shared_ptr<corvantis::AppDelegate> delegate = std::make_shared<corvantis::AppDelegate>();
    std::shared_ptr<corvantis::CorvantisHelperController> helper = std::make_shared<corvantis::CorvantisHelperController>();
};

TEST(CountryGroups, CountriesStandInTheOrderTheyFirstAppearWithTheirCitiesInReplyOrder) {
    const auto groups = CountryGroups::fromServers(
        json::array({server("DE", "Frankfurt", "de-fra"), server("FR", "Paris", "fr-par"), server("DE", "Berlin", "de-ber"),
                     server("de", "Munich", "de-muc"), server("FR", "Lyon", "fr-lyo")}));
    // There are three groups, not two: "de" starts its own group, after FR, because it first
    // appears after FR.
    ASSERT_EQ(groups.size(), 3u);
    const auto cityNames = [&](std::size_t group) {
        std::vector<std::string> listed;
        for (const auto& city : groups[group]["cities"]) listed.push_back(city["name"]);
        return listed;
    };
    EXPECT_EQ(groups[0]["country"], "DE");
    EXPECT_EQ(cityNames(0), (std::vector<std::string>{"Frankfurt", "Berlin"}));
    EXPECT_EQ(groups[1]["country"], "FR");
    EXPECT_EQ(cityNames(1), (std::vector<std::string>{"Paris", "Lyon"}));
    EXPECT_EQ(groups[2]["country"], "de");  // countries compare case-sensitively
}

TEST(CountryGroups, TheServerStatusDropsOnlyAZero) {
    // A status is dropped only where it reads as zero: "0", "-0", "+0", "00" and the number 0. A
    // leading space, empty text, other text, other numbers and null all keep the server.
    const std::vector<std::pair<json, bool>> cases{
        {"0", false},  {"1", true},  {"2", true},   {"busy", true}, {"", true}, {"-0", false},
        {"+0", false}, {" 0", true}, {"00", false}, {0, false},     {1, true},  {nullptr, true},
    };
    for (const auto& [status, kept] : cases) {
        EXPECT_EQ(CountryGroups::cityOf(server("DE", "Berlin", "de-ber", status)).has_value(), kept) << status;
    }
    // A record with no serverstatus key at all is also kept.
    auto withoutStatus = server("DE", "Berlin", "de-ber");
    withoutStatus.erase("serverstatus");
    EXPECT_TRUE(CountryGroups::cityOf(withoutStatus));
}

TEST(CountryGroups, ServersWithoutTextCountryCityOrNameAndNonObjectsAreSkipped) {
    auto numericCity = server("DE", "Berlin", "de-ber");
    numericCity["city"] = 7;
    auto noName = server("DE", "Berlin", "de-ber");
    noName.erase("name");
    auto nullCountry = server("DE", "Berlin", "de-ber");
    nullCountry["country"] = nullptr;
    // Only the last record has text country, city and name. The bare string and the number are not
    // objects and are skipped, and the call does not fail on them.
    const auto groups = CountryGroups::fromServers(
        json::array({numericCity, noName, nullCountry, "de-ber", 42, server("FR", "Paris", "fr-par")}));
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0]["country"], "FR");
    // An object where an array is expected gives no groups.
    EXPECT_TRUE(CountryGroups::fromServers(json::object()).empty());
}

TEST(CountryGroups, TheCityDictionaryRenamesTheServersKeysAndKeepsTheirValues) {
    auto full = server("DE", "Berlin", "de-ber.test");
    full["address"] = "198.51.100.11";
    full["serverload"] = 42.5;
    full["openvpn_port_tcp"] = 443;
    full["openvpn_port_udp"] = "1194";
    full["unused"] = true;
    // cityOf moves city to name and name to domain, and renames the two port keys. It keeps each
    // value's JSON type, so 443 stays a number and "1194" stays text. It drops country,
    // serverstatus and keys it does not know, such as unused.
    EXPECT_EQ(CountryGroups::cityOf(full), (json{{"name", "Berlin"},
                                                 {"domain", "de-ber.test"},
                                                 {"address", "198.51.100.11"},
                                                 {"serverload", 42.5},
                                                 {"openvpn_tcp", 443},
                                                 {"openvpn_udp", "1194"}}));
    // Optional keys that the server lacks are absent from the city, not set to null.
    EXPECT_EQ(CountryGroups::cityOf(server("DE", "Berlin", "de-ber.test")),
              (json{{"name", "Berlin"}, {"domain", "de-ber.test"}}));
}

TEST_F(CityListTest, CitiesAreNamedByCountryAndCityAndCarryTheirServersValues) {
    auto berlin = server("DE", "Berlin", "de-ber.test");
    berlin["address"] = "198.51.100.11";
    berlin["openvpn_port_tcp"] = 8443;
    berlin["openvpn_port_udp"] = 1195;
    berlin["serverload"] = 40;
    // The listed name joins the country's name from the locale with the city, while the short name
    // joins the code with the city.
    delegate->initServers(groupsOf(json::array({berlin})));
    ASSERT_TRUE(delegate->allCities);
    ASSERT_EQ(delegate->allCities->size(), 1u);
    const auto& city = *delegate->allCities->front();
    EXPECT_EQ(city.name, "Germany - Berlin");
    EXPECT_EQ(city.shortName, "DE - Berlin");
    EXPECT_EQ(city.countryCode, "DE");
    EXPECT_EQ(city.address, "198.51.100.11");
    EXPECT_EQ(city.domain, "de-ber.test");
    // Both ports come out as text, although the record held numbers.
    EXPECT_EQ(city.openvpnTcpPort, "8443");
    EXPECT_EQ(city.openvpnUdpPort, "1195");
    EXPECT_EQ(city.serverload, 0.0);  // not carried over
    EXPECT_FALSE(city.isFavourite);
}

TEST_F(CityListTest, ARecordHeldOutsideTheGroupsIsLeftAsItIs) {
    auto groups = groupsOf(json::array({server("DE", "Berlin", "de-ber")}));
    // kept points at the group's own city record, so pushing it again puts that one record in the
    // groups twice.
    const auto kept = groups.front()->cities.front();
    groups.front()->cities.push_back(kept);  // the same record twice
    delegate->initServers(std::move(groups));
    // The group's record keeps its raw name and gets no shortName, while the list holds "Germany -
    // Berlin" twice. The listed cities are therefore separate records built from it.
    EXPECT_EQ(kept->name, "Berlin");
    EXPECT_FALSE(kept->shortName);
    EXPECT_EQ(names(*delegate->allCities), (std::vector<std::string>{"Germany - Berlin", "Germany - Berlin"}));
}

TEST_F(CityListTest, TheListIsSortedByNameAsTextWithEqualNamesInServerOrder) {
    delegate->initServers(groupsOf(json::array({
        server("SE", "\u00c5re", "se-are-1"), server("US", "New York", "us-nyc-1"), server("DE", "berlin", "de-ber-low"),
        server("DE", "Berlin", "de-ber-1"), server("AX", "Mariehamn", "ax-mar"), server("DE", "Berlin", "de-ber-2"),
        server("SE", "A\u030are", "se-are-2"),  // decomposed: the same name once composed
    })));
    ASSERT_TRUE(delegate->allCities);
    // Names compare as whole text: "Berlin" comes before "berlin", the two spellings of Åre
    // compare equal and keep server order, and a name starting with Å sorts after those starting
    // with ASCII letters.
    EXPECT_EQ(names(*delegate->allCities),
              (std::vector<std::string>{"Germany - Berlin", "Germany - Berlin", "Germany - berlin", "Sweden - \u00c5re",
                                        "Sweden - A\u030are", "United States - New York", "\u00c5land Islands - Mariehamn"}));
    std::vector<std::string> berlinDomains;
    for (const auto& city : *delegate->allCities) {
        if (city->name == "Germany - Berlin") berlinDomains.push_back(city->domain.value_or(""));
    }
    // The two equal "Germany - Berlin" entries keep the reply's order, de-ber-1 before de-ber-2.
    EXPECT_EQ(berlinDomains, (std::vector<std::string>{"de-ber-1", "de-ber-2"}));
}

TEST_F(CityListTest, AShortNameSortsBeforeTheNamesThatBeginWithIt) {
    delegate->initServers(
        groupsOf(json::array({server("Q", "AB", "q-ab"), server("Q", "A", "q-a"), server("Q", "A B", "q-a-b")})));
    // A name that is a prefix of others comes first, and "A B" precedes "AB" because the space
    // sorts before letters.
    EXPECT_EQ(names(*delegate->allCities), (std::vector<std::string>{"Q - A", "Q - A B", "Q - AB"}));
}

TEST_F(CityListTest, FavouritesAreTheDomainsStoredAsTextsInTheUserDefaults) {
    // Each favourite is stored under the city's domain as the key. The text "true" and the number
    // 1 mark a favourite, the boolean true does not, and a domain without an entry is not one.
    ASSERT_TRUE(environment.defaults->set("true", "de-ber.test"));
    ASSERT_TRUE(environment.defaults->set(1, "fr-par.test"));
    ASSERT_TRUE(environment.defaults->set(true, "us-nyc.test"));
    delegate->initServers(
        groupsOf(json::array({server("DE", "Berlin", "de-ber.test"), server("FR", "Paris", "fr-par.test"),
                              server("US", "New York", "us-nyc.test"), server("NL", "Amsterdam", "nl-ams.test")})));
    std::map<std::string, bool> favourites;
    for (const auto& city : *delegate->allCities) favourites[*city->domain] = city->isFavourite;
    EXPECT_EQ(favourites, (std::map<std::string, bool>{
                              {"de-ber.test", true}, {"fr-par.test", true}, {"us-nyc.test", false}, {"nl-ams.test", false}}));
}

TEST_F(CityListTest, AGroupTheLocaleCannotNameIsNamedByItsCode) {
    delegate->initServers(groupsOf(json::array({server("ZZ", "Nowhere", "zz-now"), server("DE", "Berlin", "de-ber")})));
    // With no country name for ZZ, its code stands before the city, and "ZZ - Nowhere" sorts after
    // "Germany - Berlin".
    EXPECT_EQ(names(*delegate->allCities), (std::vector<std::string>{"Germany - Berlin", "ZZ - Nowhere"}));
}

TEST_F(CityListTest, EachRebuildReplacesTheWholeListAndAnEmptyCatalogueLeavesAnEmptyOne) {
    const auto log = std::make_shared<corvantis::testing::RecordingDestination>();
    const auto logger = prq::PRQLogger::defaultLogger();
    // Any error logged during the rebuilds lands in this destination, which is detached again
    // before the assertions.
    ASSERT_TRUE(logger->add(log));
    // Before the first initServers, allCities is unset, not empty.
    EXPECT_FALSE(delegate->allCities);
    delegate->initServers(groupsOf(json::array({server("DE", "Berlin", "de-ber")})));
    delegate->initServers(groupsOf(json::array({server("FR", "Paris", "fr-par")})));
    EXPECT_EQ(names(*delegate->allCities), (std::vector<std::string>{"France - Paris"}));
    // An empty model list still sets allCities, to an empty vector.
    delegate->initServers({});
    logger->remove(log);
    ASSERT_TRUE(delegate->allCities);
    EXPECT_TRUE(delegate->allCities->empty());
    // Without the popup (a sign-in with no screens, as the demo's) there is no list to reload,
    // and nothing is wrong.
    EXPECT_TRUE(log->logged(prq::Level::error).empty()) << ::testing::PrintToString(log->logged(prq::Level::error));
}

TEST_F(CityListTest, ARebuildAsksTheHelperForTheGatewayWithoutWaitingForIt) {
    delegate->initServers(groupsOf(json::array({server("DE", "Berlin", "de-ber")})));
    EXPECT_EQ(delegate->allCities->size(), 1u);
    // initServers returns with the list built and the lookup only sent, so the gateway stays unset
    // until the reply is handled.
    ASSERT_EQ(environment.helper->commands(), std::vector<std::string>{findGatewayCommand});
    EXPECT_FALSE(delegate->gateway);

    // The trailing newline is dropped from the reply, and the result is also saved in the defaults
    // under "gateway".
    answer(std::string("192.168.1.1\n"));
    // Nothing changes before the main queue runs, since the reply is handled there.
    environment.runMainQueue();
    EXPECT_EQ(delegate->gateway, "192.168.1.1");
    EXPECT_EQ(environment.defaults->string("gateway"), "192.168.1.1");
}

TEST_F(CityListTest, ATunnelsGatewayOrNoAnswerFallsBackToTheStoredOne) {
    // Each case sets the stored gateway, sends one lookup and answers it. A utun name, an empty
    // reply, a newline alone or no reply all leave the stored value in place. An empty stored text
    // counts as no gateway.
    const std::vector<std::tuple<std::optional<std::string>, std::optional<std::string>, std::optional<std::string>>> cases{
        // reply, stored before, gateway after
        {"utun3\n", "10.0.0.1", "10.0.0.1"},   {"", "10.0.0.1", "10.0.0.1"}, {std::nullopt, "10.0.0.1", "10.0.0.1"},
        {"utun3", std::nullopt, std::nullopt}, {"\n", "", std::nullopt},
    };
    for (const auto& [reply, stored, expected] : cases) {
        if (stored) {
            ASSERT_TRUE(environment.defaults->set(*stored, "gateway"));
        } else {
            ASSERT_TRUE(environment.defaults->removeObject("gateway"));
        }
        // Clearing the recorded calls makes index 0 in answer refer to this round's lookup.
        environment.helper->clear();
        delegate->getGateway();
        ASSERT_EQ(environment.helper->commands().size(), 1u);
        answer(reply);
        environment.runMainQueue();
        EXPECT_EQ(delegate->gateway, expected) << reply.value_or("(no reply)");
        EXPECT_EQ(environment.defaults->string("gateway"), stored) << "only a usable gateway is stored";
    }
}

TEST_F(CityListTest, AUsableGatewayBacksUpTheResolverAndNothingUsableRetriesEveryTwoSeconds) {
    using Texts = std::vector<std::string>;
    delegate->getGateway();
    answer(std::string("192.168.1.1\n"));
    environment.runMainQueue();
    // A usable gateway is followed by a backupResolvConf call.
    EXPECT_EQ(environment.helper->selectors(), (Texts{"runCommand:withReply:", "backupResolvConf"}));

    ASSERT_TRUE(environment.defaults->set("10.0.0.1", "gateway"));
    environment.helper->clear();
    delegate->getGateway();
    answer(std::string("utun2\n"));
    environment.time.advance(5s);
    EXPECT_EQ(delegate->gateway, "10.0.0.1");
    EXPECT_EQ(environment.helper->selectors(), Texts{"runCommand:withReply:"}) << "no backup, no retry";

    ASSERT_TRUE(environment.defaults->removeObject("gateway"));
    environment.helper->clear();
    delegate->getGateway();
    // An empty reply with nothing stored leaves the gateway unset, restores the resolver
    // configuration and schedules a retry.
    answer(std::string(""));
    environment.runMainQueue();
    EXPECT_FALSE(delegate->gateway);
    EXPECT_EQ(environment.helper->selectors(), (Texts{"runCommand:withReply:", "restoreResolvConf"}));
    // At 1999 ms there are still only the lookup and the restore, and the retry fires at exactly
    // 2000 ms.
    environment.time.advance(1999ms);
    EXPECT_EQ(environment.helper->calls().size(), 2u);
    environment.time.advance(1ms);
    EXPECT_EQ(environment.helper->commands(), (Texts{findGatewayCommand, findGatewayCommand}));
    // Index 2 is the retried lookup, after the first lookup and restoreResolvConf.
    environment.helper->answer(2, corvantis::helper::HelperWireCodec::encodeTextReply(std::string("192.168.7.1\n")));
    environment.time.advance(10s);
    EXPECT_EQ(delegate->gateway, "192.168.7.1");
    EXPECT_EQ(environment.helper->selectors().back(), "backupResolvConf");
    // Still two lookups after 10 s more, so the usable answer stopped the timer.
    EXPECT_EQ(environment.helper->commands().size(), 2u) << "a usable answer ends the retries";
}

TEST_F(CityListTest, SignInsAndReleasesWithoutAnyGatewayKeepOneLookupLoopGoing) {
    // No default route and none stored: the helper finds nothing, every time it is asked.
    std::size_t answered = 0;
    const auto answerEveryLookup = [&] {
        // answered marks how far the calls have been answered. Each call with a handler gets
        // exactly one empty reply, and calls without one are passed over.
        for (const auto calls = environment.helper->calls(); answered < calls.size(); ++answered) {
            if (calls[answered].handler) {
                environment.helper->answer(answered, corvantis::helper::HelperWireCodec::encodeTextReply(std::string()));
            }
        }
        environment.runMainQueue();
    };
    // Each sign-in starts a lookup. If each also kept its own retry loop, the count below would be
    // three times higher.
    for (int signIn = 0; signIn < 3; ++signIn) {
        delegate->initServers(groupsOf(json::array({server("DE", "Berlin", "de-ber")})));
        answerEveryLookup();
    }
    // Whatever restoreDefaultRoute sends the helper is answered empty like the rest.
    delegate->restoreDefaultRoute();
    answerEveryLookup();
    environment.helper->clear();
    answered = 0;
    // Over 20 s a single loop at 2 s gives 10 lookups, and each empty answer brings one
    // restoreResolvConf.
    for (int second = 0; second < 20; ++second) {
        environment.time.advance(1s);
        answerEveryLookup();
    }
    const auto selectors = environment.helper->selectors();
    EXPECT_EQ(environment.helper->commands().size(), 10u) << "one lookup every 2 s";
    EXPECT_EQ(std::count(selectors.begin(), selectors.end(), "restoreResolvConf"), 10) << testing::PrintToString(selectors);
    EXPECT_FALSE(delegate->gateway);
}

TEST(StringSlice, TheTextBetweenTheFirstOpeningAndTheNextClosing) {
    // The result is the text between the first opening and the closing found after it. Without a
    // closing there is no result.
    EXPECT_EQ(corvantis::slice("a[b]c", "[", "]"), "b");
    EXPECT_EQ(corvantis::slice("a[b]c", "[", ")"), std::nullopt);
    // The closing is searched after the opening, so the same ":" for both gives "1", not an empty
    // slice.
    EXPECT_EQ(corvantis::slice("x:1:2", ":", ":"), "1");
    EXPECT_EQ(corvantis::slice("a[]c", "[", "]"), "");
    // An empty opening or closing string gives no result, rather than matching at the start.
    EXPECT_EQ(corvantis::slice("a[b]c", "", "]"), std::nullopt);
    EXPECT_EQ(corvantis::slice("a[b]c", "[", ""), std::nullopt);
    EXPECT_EQ(corvantis::slice("<A\u030a>", "<", ">"), "\u00c5") << "canonically equivalent forms match";
    // The decomposed opening matches the composed Å, which leaves nothing between it and y.
    EXPECT_EQ(corvantis::slice("x\u00c5y", "A\u030a", "y"), "");
}

TEST_F(CityListTest, WithoutAHelperTheListIsBuiltAllTheSame) {
    // With no shared helper, the list is built anyway and no gateway is set.
    corvantis::HelperService::setShared(nullptr);
    delegate->initServers(groupsOf(json::array({server("DE", "Berlin", "de-ber")})));
    EXPECT_EQ(delegate->allCities->size(), 1u);
    EXPECT_FALSE(delegate->gateway);
}

}  // namespace
