/*
 * Generates deterministic benchmark lists. ASCII lists hold names, e-mail addresses, US-style
 * street addresses and search keywords; Chinese lists hold names, addresses, names with pinyin
 * e-mail addresses and product queries. The content of an item depends only on the seed and the
 * item's sequence number, through AppendItem, so a repeat is made by building the item again from
 * its id rather than by storing earlier lines. AppendLine draws from a separate running state to
 * decide whether a line is a new item, an exact repeat or a letter-case variant of an earlier
 * item, and counts each outcome in the stats. GenerateList and the command-line tool both call
 * AppendLine in a loop, and ParseCount reads counts with k and M suffixes.
 */
#include "bench/list_generator.h"

#include <array>
#include <cstddef>

namespace tovrin::bench {
namespace {

// splitmix64: small, fast and the same everywhere.
uint64_t Mix(uint64_t& state) {
  // Advances the caller's state by a fixed increment and scrambles the new value, so each call
  // through the reference moves that state on.
  uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

// Wraps one splitmix64 state. Each draw advances it, so the order of the Pick, Percent and Below
// calls in the builders below fixes the output; reordering them changes every line a seed
// produces.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t Next() { return Mix(state_); }
  // Uniform in [0, n).
  size_t Below(size_t n) { return static_cast<size_t>((Next() >> 11) % n); }
  // True for draws 0 to p-1 of 100, so Percent(30) holds about three times in ten.
  bool Percent(unsigned p) { return Below(100) < p; }
  template <typename T, size_t N>
  const T& Pick(const std::array<T, N>& items) {
    // N is the array's compile-time size, so every entry can be picked.
    return items[Below(N)];
  }

 private:
  uint64_t state_;
};

// Writes value in decimal without leading zeros: digits are collected least significant first and
// pushed back in reverse. The do-while writes "0" for zero, and 24 bytes hold the 20 digits of the
// largest uint64_t.
void AppendNumber(std::string& out, uint64_t value) {
  char digits[24];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (n > 0) out.push_back(digits[--n]);
}

// A number of exactly `width` digits, leading zeros kept.
void AppendDigits(std::string& out, uint64_t value, int width) {
  // Takes the lowest width digits, so zeros fill the front and higher digits are dropped; Boston's
  // 21 with draw 5 gives 2105 and, with width 5, "02105".
  std::string digits;
  for (int i = 0; i < width; ++i) {
    digits.push_back(static_cast<char>('0' + value % 10));
    value /= 10;
  }
  out.append(digits.rbegin(), digits.rend());
}

// These handle ASCII letters only; all other bytes pass unchanged, so UTF-8 text survives ToUpper
// and ToLower.
bool IsLower(char c) { return c >= 'a' && c <= 'z'; }
bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }
char ToUpper(char c) { return IsLower(c) ? static_cast<char>(c - 32) : c; }
char ToLower(char c) { return IsUpper(c) ? static_cast<char>(c + 32) : c; }

void AppendLower(std::string& out, std::string_view word) {
  for (char c : word) out.push_back(ToLower(c));
}

// --- ASCII pools ---------------------------------------------------------------------------------

constexpr std::array<std::string_view, 96> kFirstNames = {
    "James",   "Mary",      "John",     "Patricia",  "Robert",  "Jennifer", "Michael",   "Linda",
    "William", "Elizabeth", "David",    "Barbara",   "Richard", "Susan",    "Joseph",    "Jessica",
    "Thomas",  "Sarah",     "Charles",  "Karen",     "Daniel",  "Nancy",    "Matthew",   "Lisa",
    "Anthony", "Betty",     "Mark",     "Margaret",  "Donald",  "Sandra",   "Steven",    "Ashley",
    "Paul",    "Kimberly",  "Andrew",   "Emily",     "Joshua",  "Donna",    "Kenneth",   "Michelle",
    "Kevin",   "Carol",     "Brian",    "Amanda",    "George",  "Melissa",  "Edward",    "Deborah",
    "Ronald",  "Stephanie", "Timothy",  "Rebecca",   "Jason",   "Laura",    "Jeffrey",   "Sharon",
    "Ryan",    "Cynthia",   "Jacob",    "Kathleen",  "Gary",    "Amy",      "Nicholas",  "Shirley",
    "Eric",    "Angela",    "Jonathan", "Helen",     "Stephen", "Anna",     "Larry",     "Brenda",
    "Justin",  "Pamela",    "Scott",    "Nicole",    "Brandon", "Emma",     "Benjamin",  "Samantha",
    "Samuel",  "Katherine", "Gregory",  "Christine", "Frank",   "Debra",    "Alexander", "Rachel",
    "Raymond", "Catherine", "Patrick",  "Carolyn",   "Jack",    "Janet",    "Dennis",    "Maria"};

constexpr std::array<std::string_view, 64> kLastNames = {
    "Smith",    "Johnson",   "Williams", "Brown",     "Jones",    "Garcia",   "Miller",
    "Davis",    "Rodriguez", "Martinez", "Hernandez", "Lopez",    "Gonzalez", "Wilson",
    "Anderson", "Thomas",    "Taylor",   "Moore",     "Jackson",  "Martin",   "Lee",
    "Perez",    "Thompson",  "White",    "Harris",    "Sanchez",  "Clark",    "Ramirez",
    "Lewis",    "Robinson",  "Walker",   "Young",     "Allen",    "King",     "Wright",
    "Scott",    "Torres",    "Nguyen",   "Hill",      "Flores",   "Green",    "Adams",
    "Nelson",   "Baker",     "Hall",     "Rivera",    "Campbell", "Mitchell", "Carter",
    "Roberts",  "Gomez",     "Phillips", "Evans",     "Turner",   "Diaz",     "Parker",
    "Cruz",     "Edwards",   "Collins",  "Reyes",     "Stewart",  "Morris",   "Morales",
    "Murphy"};

// Syllables for the long tail of family names ("Kesterholm", "Vandermay").
constexpr std::array<std::string_view, 32> kNameHeads = {
    "Ab",  "Bar", "Cal", "Dun",   "El",   "Fair", "Gar", "Hal",  "Ing",  "Kes", "Lan",
    "Mar", "Nor", "Oak", "Pem",   "Quin", "Rad",  "Sel", "Tal",  "Ul",   "Van", "Wes",
    "Yar", "Zel", "Ash", "Brook", "Cor",  "Dal",  "Fen", "Grim", "Holt", "Lind"};
// Combining head, one or two middles and tail gives 32 x 32 x 16 = 16,384 one-middle and 524,288
// two-middle combinations, a long tail that seldom repeats.
constexpr std::array<std::string_view, 32> kNameMiddles = {
    "a",    "e",    "i",  "o",   "er",   "en",   "an",   "in",    "ar",    "or",   "el",
    "il",   "ow",   "ay", "ing", "ham",  "ter",  "der",  "ver",   "ber",   "ley",  "wick",
    "ford", "ston", "by", "den", "ster", "well", "more", "worth", "ridge", "field"};
// The empty tail lets a synthesized name end with its middle syllable.
constexpr std::array<std::string_view, 16> kNameTails = {
    "",    "s",   "son", "man", "ton", "holm", "berg", "land",
    "ski", "ova", "ez",  "ini", "ell", "ett",  "er",   "ard"};

constexpr std::array<std::string_view, 32> kDomains = {
    "gmail.com",      "yahoo.com",      "hotmail.com",    "outlook.com",   "aol.com",
    "icloud.com",     "mail.com",       "protonmail.com", "gmx.de",        "web.de",
    "yahoo.co.uk",    "btinternet.com", "comcast.net",    "verizon.net",   "att.net",
    "live.com",       "msn.com",        "me.com",         "example.org",   "acme-corp.com",
    "globex.com",     "initech.com",    "umbrella.io",    "stark-ind.com", "wayne-ent.com",
    "cyberdyne.net",  "hooli.com",      "piedpiper.io",   "vandelay.com",  "wonka.co",
    "university.edu", "state.gov"};

constexpr std::array<std::string_view, 48> kStreets = {
    "Main",     "Oak",       "Pine",     "Maple",     "Cedar",   "Elm",      "Washington",
    "Lake",     "Hill",      "Park",     "Walnut",    "Sunset",  "Lincoln",  "Jackson",
    "Church",   "River",     "Highland", "Willow",    "Mill",    "Spring",   "Center",
    "Chestnut", "Franklin",  "Madison",  "Jefferson", "Meadow",  "Forest",   "Ridge",
    "Valley",   "Lakeview",  "Cherry",   "Birch",     "Dogwood", "Magnolia", "Hickory",
    "Poplar",   "Sycamore",  "Laurel",   "Adams",     "Monroe",  "Hamilton", "Grant",
    "Kennedy",  "Roosevelt", "Broadway", "Market",    "Union",   "Harbor"};
constexpr std::array<std::string_view, 12> kStreetKinds = {"Street", "St",    "Avenue",    "Ave",
                                                           "Road",   "Rd",    "Boulevard", "Blvd",
                                                           "Lane",   "Drive", "Court",     "Way"};
// zip holds the first three digits of a five-digit code; values below 100 come out with leading
// zeros through AppendDigits.
struct City {
  std::string_view name;
  std::string_view state;
  unsigned zip;  // first three digits
};
constexpr std::array<City, 40> kCities = {{
    {"Springfield", "IL", 627}, {"Portland", "OR", 972},   {"Austin", "TX", 787},
    {"Denver", "CO", 802},      {"Seattle", "WA", 981},    {"Boston", "MA", 21},
    {"Columbus", "OH", 432},    {"Madison", "WI", 537},    {"Albany", "NY", 122},
    {"Phoenix", "AZ", 850},     {"Atlanta", "GA", 303},    {"Nashville", "TN", 372},
    {"Raleigh", "NC", 276},     {"Richmond", "VA", 232},   {"Omaha", "NE", 681},
    {"Tulsa", "OK", 741},       {"Boise", "ID", 837},      {"Reno", "NV", 895},
    {"Salem", "OR", 973},       {"Dayton", "OH", 454},     {"Fresno", "CA", 937},
    {"Oakland", "CA", 946},     {"San Jose", "CA", 951},   {"Tampa", "FL", 336},
    {"Orlando", "FL", 328},     {"Miami", "FL", 331},      {"Detroit", "MI", 482},
    {"Lansing", "MI", 489},     {"Buffalo", "NY", 142},    {"Newark", "NJ", 71},
    {"Trenton", "NJ", 86},      {"Hartford", "CT", 61},    {"Providence", "RI", 29},
    {"Burlington", "VT", 54},   {"Anchorage", "AK", 995},  {"Honolulu", "HI", 968},
    {"Little Rock", "AR", 722}, {"Des Moines", "IA", 503}, {"Wichita", "KS", 672},
    {"Fargo", "ND", 581},
}};

// Used both for keyword queries and as a prefix in e-mail local parts.
constexpr std::array<std::string_view, 128> kKeywordWords = {
    "cheap",       "best",     "flights",    "to",         "paris",     "london",     "hotel",
    "deals",       "near",     "me",         "running",    "shoes",     "for",        "women",
    "men",         "kids",     "wireless",   "headphones", "bluetooth", "speaker",    "laptop",
    "gaming",      "chair",    "desk",       "standing",   "office",    "coffee",     "maker",
    "espresso",    "machine",  "recipe",     "chicken",    "easy",      "dinner",     "ideas",
    "vegan",       "pasta",    "how",        "make",       "bread",     "sourdough",  "starter",
    "weather",     "tomorrow", "news",       "today",      "stock",     "price",      "bitcoin",
    "mortgage",    "rates",    "calculator", "insurance",  "car",       "used",       "cars",
    "sale",        "rent",     "apartment",  "house",      "cleaning",  "service",    "plumber",
    "electrician", "dentist",  "open",       "now",        "pizza",     "delivery",   "sushi",
    "restaurant",  "reviews",  "tickets",    "concert",    "movie",     "times",      "netflix",
    "series",      "new",      "release",    "iphone",     "case",      "samsung",    "galaxy",
    "charger",     "usb",      "cable",      "4k",         "tv",        "smart",      "watch",
    "fitness",     "tracker",  "yoga",       "mat",        "gym",       "membership", "diet",
    "plan",        "weight",   "loss",       "online",     "course",    "python",     "learn",
    "spanish",     "free",     "download",   "pdf",        "converter", "translate",  "english",
    "jobs",        "remote",   "salary",     "resume",     "template",  "cover",      "letter",
    "2024",        "2025",     "black",      "friday",     "gift",      "birthday",   "wedding",
    "dress",       "summer"};

// --- Chinese pools ------------------------------------------------------------------------------

struct Han {
  // text is the written form and pinyin its lower-case spelling, used to build e-mail local parts.
  std::string_view text;
  std::string_view pinyin;
};

// The last four surnames have two characters each; their pinyin is one word.
constexpr std::array<Han, 64> kSurnames = {{
    {"王", "wang"},     {"李", "li"},     {"张", "zhang"},       {"刘", "liu"},     {"陈", "chen"},
    {"杨", "yang"},     {"黄", "huang"},  {"赵", "zhao"},        {"吴", "wu"},      {"周", "zhou"},
    {"徐", "xu"},       {"孙", "sun"},    {"马", "ma"},          {"朱", "zhu"},     {"胡", "hu"},
    {"郭", "guo"},      {"何", "he"},     {"高", "gao"},         {"林", "lin"},     {"罗", "luo"},
    {"郑", "zheng"},    {"梁", "liang"},  {"谢", "xie"},         {"宋", "song"},    {"唐", "tang"},
    {"许", "xu"},       {"韩", "han"},    {"冯", "feng"},        {"邓", "deng"},    {"曹", "cao"},
    {"彭", "peng"},     {"曾", "zeng"},   {"肖", "xiao"},        {"田", "tian"},    {"董", "dong"},
    {"袁", "yuan"},     {"潘", "pan"},    {"于", "yu"},          {"蒋", "jiang"},   {"蔡", "cai"},
    {"余", "yu"},       {"杜", "du"},     {"叶", "ye"},          {"程", "cheng"},   {"苏", "su"},
    {"魏", "wei"},      {"吕", "lv"},     {"丁", "ding"},        {"任", "ren"},     {"沈", "shen"},
    {"姚", "yao"},      {"卢", "lu"},     {"姜", "jiang"},       {"崔", "cui"},     {"钟", "zhong"},
    {"谭", "tan"},      {"陆", "lu"},     {"汪", "wang"},        {"范", "fan"},     {"金", "jin"},
    {"欧阳", "ouyang"}, {"司马", "sima"}, {"上官", "shangguan"}, {"诸葛", "zhuge"},
}};

constexpr std::array<Han, 96> kGivenChars = {{
    {"伟", "wei"},  {"芳", "fang"},  {"娜", "na"},    {"敏", "min"},   {"静", "jing"},
    {"丽", "li"},   {"强", "qiang"}, {"磊", "lei"},   {"军", "jun"},   {"洋", "yang"},
    {"勇", "yong"}, {"艳", "yan"},   {"杰", "jie"},   {"娟", "juan"},  {"涛", "tao"},
    {"明", "ming"}, {"超", "chao"},  {"秀", "xiu"},   {"霞", "xia"},   {"平", "ping"},
    {"刚", "gang"}, {"桂", "gui"},   {"英", "ying"},  {"华", "hua"},   {"玉", "yu"},
    {"兰", "lan"},  {"萍", "ping"},  {"红", "hong"},  {"建", "jian"},  {"国", "guo"},
    {"文", "wen"},  {"辉", "hui"},   {"鹏", "peng"},  {"宇", "yu"},    {"浩", "hao"},
    {"然", "ran"},  {"子", "zi"},    {"涵", "han"},   {"欣", "xin"},   {"怡", "yi"},
    {"梓", "zi"},   {"轩", "xuan"},  {"博", "bo"},    {"雨", "yu"},    {"泽", "ze"},
    {"思", "si"},   {"晨", "chen"},  {"佳", "jia"},   {"俊", "jun"},   {"琪", "qi"},
    {"嘉", "jia"},  {"诗", "shi"},   {"婷", "ting"},  {"雪", "xue"},   {"慧", "hui"},
    {"波", "bo"},   {"斌", "bin"},   {"宁", "ning"},  {"凯", "kai"},   {"峰", "feng"},
    {"志", "zhi"},  {"海", "hai"},   {"春", "chun"},  {"秋", "qiu"},   {"冬", "dong"},
    {"梅", "mei"},  {"琳", "lin"},   {"颖", "ying"},  {"瑶", "yao"},   {"倩", "qian"},
    {"晓", "xiao"}, {"东", "dong"},  {"亮", "liang"}, {"成", "cheng"}, {"龙", "long"},
    {"飞", "fei"},  {"鑫", "xin"},   {"丹", "dan"},   {"阳", "yang"},  {"燕", "yan"},
    {"帆", "fan"},  {"晶", "jing"},  {"蕾", "lei"},   {"楠", "nan"},   {"薇", "wei"},
    {"振", "zhen"}, {"鸿", "hong"},  {"毅", "yi"},    {"琦", "qi"},    {"瑞", "rui"},
    {"彬", "bin"},  {"岩", "yan"},   {"昊", "hao"},   {"骏", "jun"},   {"睿", "rui"},
    {"航", "hang"},
}};

struct Region {
  std::string_view province;  // empty for a municipality
  std::string_view city;
  std::array<std::string_view, 4> districts;
};
// Sixteen regions with four districts each, so a given district turns up in about one in 64
// addresses.
constexpr std::array<Region, 16> kRegions = {{
    {"", "北京市", {"朝阳区", "海淀区", "东城区", "丰台区"}},
    {"", "上海市", {"浦东新区", "徐汇区", "静安区", "闵行区"}},
    {"", "天津市", {"和平区", "南开区", "河西区", "滨海新区"}},
    {"", "重庆市", {"渝中区", "江北区", "南岸区", "沙坪坝区"}},
    {"广东省", "广州市", {"天河区", "越秀区", "海珠区", "番禺区"}},
    {"广东省", "深圳市", {"南山区", "福田区", "罗湖区", "宝安区"}},
    {"浙江省", "杭州市", {"西湖区", "上城区", "滨江区", "余杭区"}},
    {"江苏省", "南京市", {"玄武区", "鼓楼区", "建邺区", "江宁区"}},
    {"江苏省", "苏州市", {"姑苏区", "吴中区", "相城区", "虎丘区"}},
    {"四川省", "成都市", {"锦江区", "青羊区", "武侯区", "成华区"}},
    {"湖北省", "武汉市", {"江岸区", "武昌区", "洪山区", "汉阳区"}},
    {"陕西省", "西安市", {"雁塔区", "碑林区", "未央区", "莲湖区"}},
    {"山东省", "青岛市", {"市南区", "市北区", "崂山区", "黄岛区"}},
    {"福建省", "厦门市", {"思明区", "湖里区", "集美区", "海沧区"}},
    {"湖南省", "长沙市", {"岳麓区", "芙蓉区", "天心区", "开福区"}},
    {"辽宁省", "沈阳市", {"和平区", "沈河区", "皇姑区", "铁西区"}},
}};
constexpr std::array<std::string_view, 40> kRoadNames = {
    "人民", "解放",   "中山", "建设", "和平", "胜利", "新华", "光明", "文化", "幸福",
    "长江", "黄河",   "青年", "南京", "北京", "上海", "科技", "创业", "学府", "金融",
    "滨江", "湖滨",   "东风", "红旗", "五一", "延安", "复兴", "振兴", "团结", "友谊",
    "望京", "中关村", "世纪", "高新", "工业", "迎宾", "朝阳", "育才", "花园", "体育"};
constexpr std::array<std::string_view, 6> kRoadKinds = {"路", "大街", "街", "大道", "东路", "西路"};
// Several estate names contain Latin letters, which is what lets some Chinese address lines get a
// letter-case variant.
constexpr std::array<std::string_view, 16> kEstates = {
    "阳光花园", "翠苑小区", "金色家园",        "万科城",   "碧桂园",      "绿城桂花园",
    "锦绣江南", "华润中心", "SOHO现代城",      "国贸中心", "IFS国金中心", "CBD万达广场",
    "星河湾",   "恒大名都", "Park Avenue公寓", "龙湖天街"};
constexpr std::array<std::string_view, 12> kMailDomains = {
    "163.com",   "126.com",     "qq.com",     "sina.com", "sohu.com", "foxmail.com",
    "gmail.com", "outlook.com", "aliyun.com", "139.com",  "yeah.net", "hotmail.com"};
constexpr std::array<std::string_view, 24> kBrands = {
    "iPhone", "Apple",  "Huawei", "Xiaomi",   "OPPO",    "vivo", "Nike",    "Adidas",
    "Sony",   "Dyson",  "Lenovo", "ThinkPad", "MacBook", "iPad", "AirPods", "Switch",
    "LEGO",   "Uniqlo", "ZARA",   "Canon",    "Nikon",   "DJI",  "Kindle",  "Logitech"};
constexpr std::array<std::string_view, 16> kModels = {
    "15 Pro", "Pro Max", "Mate 60", "Air",  "mini", "Ultra", "X5", "S24",
    "V15",    "2代",     "Plus",    "Lite", "GT",   "Neo",   "SE", "Max"};
constexpr std::array<std::string_view, 32> kProductWords = {
    "手机壳", "充电器", "耳机",   "数据线", "保护膜", "官方旗舰店", "正品",       "新款",
    "男款",   "女款",   "跑步鞋", "运动鞋", "吸尘器", "吹风机",     "笔记本电脑", "平板",
    "键盘",   "鼠标",   "相机",   "镜头",   "积木",   "T恤",        "羽绒服",     "优惠券",
    "包邮",   "价格",   "评测",   "怎么样", "二手",   "以旧换新",   "维修",       "配件"};

// Head, a middle, another middle half the time, and a tail; "Kes" + "ter" + "holm" gives
// "Kesterholm".
void AppendSynthesizedSurname(Random& r, std::string& out) {
  out += r.Pick(kNameHeads);
  out += r.Pick(kNameMiddles);
  if (r.Percent(50)) out += r.Pick(kNameMiddles);
  out += r.Pick(kNameTails);
}

// About 30% of family names are common ones and 70% are synthesized, so exact family names repeat
// only now and then.
void AppendLastName(Random& r, std::string& out) {
  if (r.Percent(30)) {
    out += r.Pick(kLastNames);
  } else {
    AppendSynthesizedSurname(r, out);
  }
}

// Four shapes with equal chance: "First Last", "First M. Last", "Last, First" and "First Second
// Last". The family name is built in its own string so it can come first in the third shape.
void AsciiName(Random& r, std::string& out) {
  std::string_view first = r.Pick(kFirstNames);
  std::string last;
  AppendLastName(r, last);
  switch (r.Below(4)) {
    case 0:
      out += first;
      out += ' ';
      out += last;
      break;
    case 1:
      out += first;
      out += ' ';
      out.push_back(static_cast<char>('A' + r.Below(26)));
      out += ". ";
      out += last;
      break;
    case 2:
      out += last;
      out += ", ";
      out += first;
      break;
    default:
      out += first;
      out += ' ';
      out += r.Pick(kFirstNames);
      out += ' ';
      out += last;
      break;
  }
}

void AsciiEmail(Random& r, std::string& out) {
  std::string_view first = r.Pick(kFirstNames);
  std::string last;
  AppendLastName(r, last);
  std::string local;
  // Five local-part shapes, e.g. "mary.smith", "jsmith4821", "john_smith1987" (years 1950 to
  // 2009), "smith.john42" and a keyword followed by the family name and a number. All parts are
  // nonempty, so local[0] below always exists.
  switch (r.Below(5)) {
    case 0:
      AppendLower(local, first);
      local += '.';
      AppendLower(local, last);
      break;
    case 1:
      local.push_back(ToLower(first[0]));
      AppendLower(local, last);
      AppendNumber(local, r.Below(10000));
      break;
    case 2:
      AppendLower(local, first);
      local += '_';
      AppendLower(local, last);
      AppendNumber(local, 1950 + r.Below(60));
      break;
    case 3:
      AppendLower(local, last);
      local += '.';
      AppendLower(local, first);
      AppendNumber(local, r.Below(100));
      break;
    default:
      AppendLower(local, r.Pick(kKeywordWords));
      AppendLower(local, last);
      AppendNumber(local, r.Below(1000));
      break;
  }
  // Some people write their address the way they write their name.
  if (r.Percent(10)) local[0] = ToUpper(local[0]);
  out += local;
  out += '@';
  out += r.Pick(kDomains);
}

void AsciiAddress(Random& r, std::string& out) {
  // House numbers run from 1 to 9999; a direction comes 15% of the time and a unit number 25%.
  AppendNumber(out, 1 + r.Below(9999));
  out += ' ';
  if (r.Percent(15)) {
    static constexpr std::array<std::string_view, 4> kDirections = {"N", "S", "E", "W"};
    out += r.Pick(kDirections);
    out += ' ';
  }
  out += r.Pick(kStreets);
  out += ' ';
  out += r.Pick(kStreetKinds);
  if (r.Percent(25)) {
    out += r.Percent(50) ? ", Apt " : " #";
    AppendNumber(out, 1 + r.Below(40));
    if (r.Percent(40)) out.push_back(static_cast<char>('A' + r.Below(6)));
  }
  const City& city = r.Pick(kCities);
  out += ", ";
  out += city.name;
  out += ", ";
  out += city.state;
  out += ' ';
  // The last two digits are drawn, so Springfield's 627 gives codes 62700 to 62799.
  AppendDigits(out, city.zip * 100 + r.Below(100), 5);
}

void AsciiKeyword(Random& r, std::string& out) {
  // Three to seven words. Of the 20 styles, 0 to 11 (60%) stay lower case, 12 to 16 (25%)
  // capitalise each word, 17 (5%) only the first word, and 18 to 19 (10%) every letter.
  size_t words = 3 + r.Below(5);
  size_t style = r.Below(20);  // mostly lower case, some title case, a few capitals
  for (size_t i = 0; i < words; ++i) {
    if (i > 0) out += ' ';
    std::string_view word = r.Pick(kKeywordWords);
    for (size_t k = 0; k < word.size(); ++k) {
      char c = word[k];
      if (style >= 12 && style < 17 && k == 0) c = ToUpper(c);
      if (style == 17 && i == 0 && k == 0) c = ToUpper(c);
      if (style >= 18) c = ToUpper(c);
      out.push_back(c);
    }
  }
}

void AppendPinyin(std::string_view pinyin, bool capital, std::string& out) {
  for (size_t k = 0; k < pinyin.size(); ++k)
    out.push_back(capital && k == 0 ? ToUpper(pinyin[k]) : pinyin[k]);
}

// A Chinese name, with its pinyin for e-mail addresses.
void ChineseName(Random& r, std::string& out, std::string* pinyin = nullptr) {
  const Han& surname = r.Pick(kSurnames);
  out += surname.text;
  // Nine names in ten get two given characters; the pinyin of the given characters is joined with
  // no separator, e.g. "weifang".
  const size_t given = r.Percent(90) ? 2 : 1;
  std::string spelled;
  for (size_t i = 0; i < given; ++i) {
    const Han& han = r.Pick(kGivenChars);
    out += han.text;
    spelled += han.pinyin;
  }
  // The pinyin comes back as "family|given", e.g. "zhang|weifang"; neither part contains '|', so
  // the first bar splits them.
  if (pinyin != nullptr) *pinyin = std::string(surname.pinyin) + "|" + spelled;
}

void ChineseAddress(Random& r, std::string& out) {
  // Province (empty for a municipality), city, district, road, house number with 号, then one of
  // four endings, the last of which adds nothing.
  const Region& region = r.Pick(kRegions);
  out += region.province;
  out += region.city;
  out += r.Pick(region.districts);
  out += r.Pick(kRoadNames);
  out += r.Pick(kRoadKinds);
  AppendNumber(out, 1 + r.Below(999));
  out += "号";
  switch (r.Below(4)) {
    case 0:
      out += r.Pick(kEstates);
      AppendNumber(out, 1 + r.Below(30));
      out += "栋";
      AppendNumber(out, 1 + r.Below(6));
      out += "单元";
      // Room number is floor times 100 plus unit: floor 12 and unit 3 give 1203, with floors 1 to
      // 32 and units 1 to 8.
      AppendNumber(out, (1 + r.Below(32)) * 100 + 1 + r.Below(8));
      out += "室";
      break;
    case 1:
      out += r.Pick(kEstates);
      out.push_back(static_cast<char>('A' + r.Below(6)));
      out += "座";
      AppendNumber(out, (1 + r.Below(40)) * 100 + 1 + r.Below(20));
      break;
    case 2:
      AppendNumber(out, 1 + r.Below(20));
      out += "楼";
      AppendNumber(out, 1 + r.Below(50));
      out += "室";
      break;
    default:
      break;
  }
}

void ChineseNameWithEmail(Random& r, std::string& out) {
  std::string pinyin;
  ChineseName(r, out, &pinyin);
  const size_t bar = pinyin.find('|');
  // Both views point into pinyin, which stays alive to the end of the function.
  std::string_view family(pinyin.data(), bar);
  std::string_view given(pinyin.data() + bar + 1, pinyin.size() - bar - 1);
  const bool capital = r.Percent(20);
  out += r.Percent(50) ? " <" : " ";
  // The bracket flag is read back from what was just appended, so the closing '>' is added only
  // after " <".
  const bool bracket = out.back() == '<';
  if (r.Percent(50)) {
    AppendPinyin(family, capital, out);
    AppendPinyin(given, false, out);
    AppendNumber(out, r.Below(1000));
  } else {
    AppendPinyin(given, capital, out);
    out += '.';
    AppendPinyin(family, capital, out);
    if (r.Percent(50)) AppendNumber(out, 1970 + r.Below(40));
  }
  out += '@';
  out += r.Pick(kMailDomains);
  if (bracket) out += '>';
}

// A brand, a model 60% of the time, then one to three product words, each preceded by a space 30%
// of the time.
void ChineseProduct(Random& r, std::string& out) {
  out += r.Pick(kBrands);
  if (r.Percent(60)) {
    out += ' ';
    out += r.Pick(kModels);
  }
  const size_t words = 1 + r.Below(3);
  for (size_t i = 0; i < words; ++i) {
    if (r.Percent(30)) out += ' ';
    out += r.Pick(kProductWords);
  }
}

// Another letter case of the ASCII letters in `line`: upper, lower, title, swapped or first letter
// flipped, whichever first differs. Returns false when the line has no ASCII letter.
bool ChangeLetterCase(std::string& line, size_t first_choice) {
  // Each of up to five attempts restarts from the original and applies the next style in turn,
  // starting at first_choice.
  const std::string original = line;
  for (size_t attempt = 0; attempt < 5; ++attempt) {
    line = original;
    bool word_start = true;
    bool flipped_first = false;
    for (char& c : line) {
      const bool letter = IsLower(c) || IsUpper(c);
      switch ((first_choice + attempt) % 5) {
        case 0:
          c = ToUpper(c);
          break;
        case 1:
          c = ToLower(c);
          break;
        case 2:
          c = word_start ? ToUpper(c) : ToLower(c);
          break;
        case 3:
          c = IsLower(c) ? ToUpper(c) : ToLower(c);
          break;
        default:
          if (letter && !flipped_first) {
            c = IsLower(c) ? ToUpper(c) : ToLower(c);
            flipped_first = true;
          }
          break;
      }
      // A word starts after a space, '.', '<' or '@', so the title style also capitalises each
      // part of an e-mail address; case changes never alter these four characters.
      word_start = c == ' ' || c == '.' || c == '<' || c == '@';
    }
    // A style that changes nothing, such as upper case on an all-capital line, moves on to the
    // next; the swap style alters every letter, so a line with any ASCII letter always changes
    // within the five attempts.
    if (line != original) return true;
  }
  return false;
}

}  // namespace

// state_ drives only AppendLine's choices and is seeded apart from the per-item seeds, so deciding
// what kind of line comes next draws from a different stream from the items' contents.
ListGenerator::ListGenerator(ListKind kind, uint64_t seed)
    : kind_(kind), seed_(seed), state_(seed ^ 0x5DEECE66DULL) {}

// Const, and the output depends only on seed_ and id, so calling it again with an earlier id
// rebuilds that item byte for byte. The draw share picks the item type: ASCII 25% names, 30%
// e-mail, 25% addresses, 20% keywords; Chinese 10% names, 55% addresses, 20% names with e-mail,
// 15% products.
void ListGenerator::AppendItem(uint64_t id, std::string& out) const {
  uint64_t item_seed = seed_ * 0x2545F4914F6CDD1DULL + id;
  Random r(Mix(item_seed));
  const size_t share = r.Below(100);
  if (kind_ == ListKind::kAscii) {
    if (share < 25) {
      AsciiName(r, out);
    } else if (share < 55) {
      AsciiEmail(r, out);
    } else if (share < 80) {
      AsciiAddress(r, out);
    } else {
      AsciiKeyword(r, out);
    }
  } else {
    if (share < 10) {
      ChineseName(r, out);
    } else if (share < 65) {
      ChineseAddress(r, out);
    } else if (share < 85) {
      ChineseNameWithEmail(r, out);
    } else {
      ChineseProduct(r, out);
    }
  }
}

void ListGenerator::AppendLine(std::string& out) {
  const uint64_t roll = Mix(state_);
  // Takes the top 53 bits modulo 100: 30 to 99 (70%) mean a new item, 0 to 14 an exact repeat, 15
  // to 29 a case variant.
  const unsigned percent = static_cast<unsigned>((roll >> 11) % 100);
  ++stats_.lines;
  // The first line is always new because there is no earlier item yet; new_items also serves as
  // the next item's id.
  if (stats_.new_items == 0 || percent >= 30) {
    AppendItem(stats_.new_items++, out);
    return;
  }
  // A repeat of an earlier item, chosen uniformly among those seen so far.
  const uint64_t earlier = Mix(state_) % stats_.new_items;
  // Draws 0 to 14 give an exact repeat, 15% of lines.
  if (percent < 15) {
    AppendItem(earlier, out);
    ++stats_.exact_repeats;
    return;
  }
  // A case variant needs Latin letters: look at a few other earlier items before settling for an
  // exact repeat.
  std::string line;
  // Up to eight candidates: first the item already chosen, then fresh picks from state_. Items
  // without Latin letters, such as most Chinese addresses, fail ChangeLetterCase and move on to
  // the next pick.
  for (int attempt = 0; attempt < 8; ++attempt) {
    line.clear();
    AppendItem(attempt == 0 ? earlier : Mix(state_) % stats_.new_items, line);
    // The low byte of the roll picks the starting style, the same one for every candidate of this
    // line.
    if (ChangeLetterCase(line, static_cast<size_t>(roll & 0xFF))) {
      ++stats_.case_variants;
      out += line;
      return;
    }
  }
  // After eight failures, the last candidate is left unchanged by ChangeLetterCase and is written
  // and counted as an exact repeat.
  ++stats_.exact_repeats;
  out += line;
}

// Builds the whole list in memory, reserving about 40 bytes per line up front; the stats it
// returns count bytes including terminators.
std::string GenerateList(ListKind kind, uint64_t lines, bool crlf, uint64_t seed,
                         ListStats* stats) {
  ListGenerator generator(kind, seed);
  std::string text;
  text.reserve(lines * 40);
  for (uint64_t i = 0; i < lines; ++i) {
    generator.AppendLine(text);
    if (crlf) text += '\r';
    text += '\n';
  }
  if (stats != nullptr) {
    *stats = generator.Stats();
    stats->bytes = text.size();
  }
  return text;
}

// Returns 0 for an empty text, a non-digit or more than 12 digits, and callers treat 0 as invalid.
// "10M" gives 10 x 1,000,000.
uint64_t ParseCount(std::string_view text) {
  uint64_t multiplier = 1;
  if (!text.empty()) {
    const char unit = text.back();
    if (unit == 'k' || unit == 'K') multiplier = 1000;
    if (unit == 'm' || unit == 'M') multiplier = 1000000;
    if (multiplier != 1) text.remove_suffix(1);
  }
  // With at most 12 digits the largest value is 999,999,999,999 x 1,000,000, about 10^18, still
  // below the 1.8 x 10^19 limit of uint64_t, so the product cannot overflow.
  if (text.empty() || text.size() > 12) return 0;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  return value * multiplier;
}

}  // namespace tovrin::bench
