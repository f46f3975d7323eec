// The generator's steps, in the order their random numbers are drawn, and
// the database it answers. What each step makes is in a source of its own:
// the texts of the name file (kingen_names.cpp), the family
// (kingen_family.cpp), the places of the records (kingen_layout.cpp), their
// bytes (kingen_records.cpp), the faults (kingen_faults.cpp) and the damage
// (kingen_damage.cpp).
#include "kingen_lib.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "kingen_internal.h"

namespace kingen {

// ---------------------------------------------------------------------------
// The database

std::string Database::findings_of(FaultKind check) const {
  std::vector<const CheckLines*> all;
  std::vector<CheckLines> faults;
  for (const Injected& f : injected) {
    if (f.kind == check) faults.push_back({f.kind, f.place, f.lines});
  }
  for (const CheckLines& l : faults) all.push_back(&l);
  for (const Damaged& d : damaged) {
    for (const CheckLines& l : d.lines) {
      if (l.check == check) all.push_back(&l);
    }
  }
  std::stable_sort(all.begin(), all.end(),
                   [](const CheckLines* a, const CheckLines* b) { return a->place < b->place; });
  std::string s;
  for (const CheckLines* l : all) s += l->text;
  return s;
}

std::string Database::findings() const {
  std::string s;
  for (int k = 0; k < kFaultKinds; ++k) s += findings_of(static_cast<FaultKind>(k));
  return s;
}

std::string Database::write(const std::string& dir) const {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return "cannot make " + dir + ": " + ec.message();
  for (int f = 0; f < dblayout::kFileCount; ++f) {
    const std::string path = (std::filesystem::path(dir) / dblayout::kFileNames[f]).string();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes[f].data()),
              static_cast<std::streamsize>(bytes[f].size()));
    if (!out) return "cannot write " + path;
  }
  return "";
}

// ---------------------------------------------------------------------------
// The generator

std::string generate(const Options& opt, Database* db) {
  using namespace detail;
  if (opt.individuals < 1 || opt.individuals > 65535) return "individuals must be 1 to 65535";
  const uint32_t n_indiv = opt.individuals;
  const uint32_t n_marr =
      opt.marriages < 0 ? std::max<uint32_t>(1, n_indiv / 3) : static_cast<uint32_t>(opt.marriages);
  if (n_marr > 65535) return "marriages must be 0 to 65535";

  *db = Database{};
  Rng rng(opt.seed);
  NameTable names;
  const Texts texts(names);

  // Some records of each file are deleted; the rest hold the family.
  const uint32_t del_indiv = n_indiv / 50 + (n_indiv >= 10 ? 1 : 0);
  const uint32_t del_marr = n_marr / 50 + (n_marr >= 10 ? 1 : 0);
  const std::vector<uint32_t> dead_rins = pick_numbers(rng, n_indiv, del_indiv);
  const std::vector<uint32_t> dead_mrins = pick_numbers(rng, n_marr, del_marr);

  Family fam = grow_family(rng, texts, n_indiv - del_indiv, n_marr - del_marr);

  // The spread layout draws its places from random numbers of its own, so
  // that the family, the deleted records and the faults are those of the
  // ordered layout: the live records change places, the deleted ones stay.
  Rng spread_rng(opt.seed ^ 0x5B8EADull);
  Rng* const spread = opt.layout == Layout::kSpread ? &spread_rng : nullptr;
  Places at;
  at.rin_of = live_numbers(n_indiv, dead_rins, spread);
  at.mrin_of = live_numbers(n_marr, dead_mrins, spread);

  // Notepads: note record 1 stays out of every chain; chains take the
  // records from 2 on in the order of the people (spread, in a random order
  // after that). A full database gives every individual a notepad, as far as
  // the file holds them; any other gives one to about a quarter of them, and
  // leaves room enough that individuals and notes together stay within
  // 65535 (the bytes of a database of any other size depend on it).
  const uint32_t note_room = opt.full ? 65535 : 65535 - n_indiv;
  const uint32_t notes = give_notepads(fam, rng, opt.full, note_room);
  at.note_rec = note_numbers(notes, spread);

  // A full database pads the name tree with place texts nobody names.
  for (uint32_t k = 1; opt.full && names.size() < 65534; ++k) {
    names.add("Place " + std::to_string(k));
  }

  int depth = 0;
  // The name fault's record is known now, so that the tree's layout does
  // not change with the faults chosen.
  const std::vector<uint8_t> name_recs = names.layout(&depth, spread);
  db->name_depth = depth;

  // indiv2.dat, marr2.dat with their deleted records on the free lists, and
  // notes2.dat.
  std::vector<uint8_t>& ind = db->bytes[kIndiv];
  write_indivs(ind, n_indiv, fam, texts, names, at);
  for (uint32_t r : dead_rins) indiv_rec(ind, r)[indiv::kSex] = 'D';
  uint32_t rin_head = chain_free_list(rng, ind, kRecLen[kIndiv], dead_rins);

  std::vector<uint8_t>& mar = db->bytes[kMarr];
  write_marrs(mar, n_marr, fam, names, at);
  for (uint32_t r : dead_mrins) marr_rec(mar, r)[marr::kDivorce] = 'D';
  uint32_t mrin_head = chain_free_list(rng, mar, kRecLen[kMarr], dead_mrins);

  std::vector<uint8_t>& nts = db->bytes[kNotes];
  write_notes(nts, notes, fam, names, at);

  // name2.dat
  std::vector<uint8_t>& nam = db->bytes[kName];
  uint32_t n_names = static_cast<uint32_t>(names.size());
  nam.assign(static_cast<size_t>(kRecLen[kName]), 0);
  nam.insert(nam.end(), name_recs.begin(), name_recs.end());

  // namadd2.dat and reptitl2.dat.
  write_counted_files(db->bytes[dblayout::kNamadd], db->bytes[dblayout::kReptitl]);

  // Faults, in the order of kinlint's checks. They are chosen with their own
  // random numbers, so the clean part of the database is the same whatever
  // faults are asked for.
  Generation g{Rng(opt.seed ^ 0x5EEDFA17ull),
               fam,
               at.rin_of,
               at.mrin_of,
               at.note_rec,
               ind,
               mar,
               nam,
               nts,
               n_names,
               rin_head,
               mrin_head};
  g.tree_names = n_names;
  g.notes = notes;
  g.busy_person.assign(fam.persons.size(), false);
  g.busy_marr.assign(fam.marriages.size(), false);
  for (int k = 0; k < kFaultKinds; ++k) {
    if (!((opt.faults >> k) & 1u)) continue;
    Injected f{static_cast<FaultKind>(k), "", ""};
    const std::string err = kFaultInfo[k].inject(g, f);
    if (!err.empty()) return err;
    db->injected.push_back(std::move(f));
  }
  // Damage after the faults, with random numbers of its own again, so that
  // the faults are the same whatever damage is asked for.
  g.rng = Rng(opt.seed ^ 0xDA3A6Eull);
  for (int k = 0; k < kDamageKinds; ++k) {
    if (!((opt.damage >> k) & 1u)) continue;
    Damaged d{static_cast<DamageKind>(k), "", {}};
    const std::string err = kDamageInfo[k].inject(g, d);
    if (!err.empty()) return err;
    db->damaged.push_back(std::move(d));
  }

  // Headers last: the faults may change a count or a free-list head.
  const uint32_t counts[dblayout::kFileCount] = {n_indiv, n_marr, g.n_names, notes, 1, 3};
  const uint32_t heads[dblayout::kFileCount] = {g.rin_head, g.mrin_head, 0, 0, 0, 0};
  for (int f = 0; f < dblayout::kFileCount; ++f) {
    const std::vector<uint8_t> h = header(kRecLen[f], counts[f], heads[f]);
    std::copy(h.begin(), h.end(), db->bytes[f].begin());
    db->counts[f] = counts[f];
  }
  db->deleted_indivs = del_indiv;
  db->deleted_marrs = del_marr;
  return "";
}

}  // namespace kingen
