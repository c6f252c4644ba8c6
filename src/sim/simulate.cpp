// The wavelength passes of the simulation: for tube radiation K-alpha1 and
// then K-alpha2, for synchrotron radiation one pass.  Each pass computes the
// primary reflection, searches the events and, event by event, computes the
// intensities, enters the crossings into the events list and adds them to
// the calculated scan; it ends with its block of the listing.
#include <memory>

#include "listing/listing.hpp"
#include "sim/phases.hpp"
#include "sim/sim.hpp"

namespace zelka {

void simulate(intensity_data& s) {
    using namespace sim;
    // Quantities every formula below divides by; the job file does not
    // rule them out.
    if (!(s.rblk > 0.0f))
        throw Stop{{"", "", "read-error in the fifth line of the input-file",
                    " the mosaic block radius must be greater than 0"}};
    if (!(s.zsw > 0.0f))
        throw Stop{{"", "", "read-error in the sixth line of the input-file",
                    " the number of steps per degree must not be 0"}};

    const RunConst rc = run_constants(s);
    auto list = std::make_unique<EventsList>();
    std::unique_ptr<SfCache> cache;
    s.aiprc = 0.0f;
    s.npass = 0;
    EventInt ei;
    // Tube radiation and other wavelengths: line 1, then line 2 (K-alpha2);
    // synchrotron radiation: line 1 alone.
    const int npasses = s.isyn > 0 ? 1 : 2;
    for (int ipass = 0; ipass < npasses; ++ipass) {
        PassGeom pg = pass_geometry(s, ipass);
        if (pg.beyond) {
            // Only line 1 was tested against the Ewald sphere: a second line
            // that cannot reach the primary reflection gives no pass.
            put(s, "");
            put(s, "");
            put(s, " The wavelength of the second line is to large,");
            put(s, " the primary reflection is outside of the Ewald-sphere !!");
            put(s, " No events are calculated for this wavelength.");
            continue;
        }
        if (!cache) cache = std::make_unique<SfCache>(std::size_t(pg.prager) / 2 + 1024);
        const Primary pp = primary_pass(s, rc, pg);
        put(s, "");
        put(s, "");
        put(s, "");
        list->reset();
        search_events(s, rc, pg, [&](const Event& ev) {
            event_intensity(s, rc, pg, pp, ev, *cache, ei);
            list_crossings(s, pg, ev, ei, pp, *list);
            add_event_to_scan(s, ev, ei, pp);
        });
        pg.nev360 = pg.nev360 * 2;
        write_pass_block(s, pg, pp, *list);
        s.aiprc = s.aiprc + pp.aip;
        ++s.npass;
    }
}

}  // namespace zelka
