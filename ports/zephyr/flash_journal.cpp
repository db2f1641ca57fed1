// ports/zephyr/flash_journal.cpp: the write-back journal (see flash_journal.h).
// A slot's header block holds, in the order they are programmed: a start
// word (the slot is taken), after the data the header proper (magic, page,
// CRC-32 of the data, CRC-32 of those words), and last the done word. Each
// is programmed once into erased bytes, so no byte is programmed twice.
#include "ports/zephyr/flash_journal.h"

#include <cstring>

#include <zephyr/logging/log.h>

LOG_MODULE_REGISTER(flash_journal);

namespace {

constexpr uint32_t BLOCK = 512;
constexpr uint32_t MAGIC = 0x314a5654;  // "TVJ1"
// Each field has 16 bytes of its own, so that every program is a whole
// number of the device's write blocks.
constexpr uint32_t FIELD = 16;
constexpr uint32_t START_OFFSET = 0;
constexpr uint32_t HEADER_OFFSET = FIELD;
constexpr uint32_t DONE_OFFSET = 2 * FIELD;
constexpr uint32_t HEAD_BYTES = 3 * FIELD;

struct header_t {
    uint32_t magic;
    uint32_t page;
    uint32_t data_crc;
    uint32_t header_crc;
};
static_assert(sizeof(header_t) == 16);

uint32_t crc32_update(uint32_t crc, const uint8_t *data, size_t len) {
    for (size_t i = 0; i < len; i++) {
        crc ^= data[i];
        for (int k = 0; k < 8; k++) {
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1)));
        }
    }
    return crc;
}

uint32_t header_crc_of(const header_t &h) {
    return ~crc32_update(0xffffffffu, reinterpret_cast<const uint8_t *>(&h), offsetof(header_t, header_crc));
}

off_t slot_address(const flash_journal_t *j, uint32_t slot) { return static_cast<off_t>(slot * j->slot_size); }

bool is_all(const uint8_t *p, size_t n, uint8_t v) {
    for (size_t i = 0; i < n; i++) {
        if (p[i] != v) {
            return false;
        }
    }
    return true;
}

bool read_head(const flash_journal_t *j, uint32_t slot, uint8_t *head) {
    return flash_area_read(&j->area, slot_address(j, slot), head, HEAD_BYTES) == 0;
}

bool program(const flash_journal_t *j, off_t address, const void *src, size_t len) {
    int err = flash_area_write(&j->area, address, src, len);
    if (err != 0) {
        LOG_ERR("journal write failed: %d", err);
        return false;
    }
    return true;
}

// The header of a slot, when it is whole and names a page of an area of `area_size` bytes.
bool valid_header(const flash_journal_t *j, const uint8_t *head, size_t area_size, header_t *h) {
    memcpy(h, head + HEADER_OFFSET, sizeof(*h));
    return h->magic == MAGIC && h->header_crc == header_crc_of(*h) && h->page % j->page_size == 0 &&
           h->page < area_size;
}

bool is_done(const flash_journal_t *j, const uint8_t *head) {
    return !is_all(head + DONE_OFFSET, FIELD, j->erase_value);
}

// Copies the slot's data to its page, when the data is what the header says.
bool rewrite_page(flash_journal_t *j, uint32_t slot, const header_t &h, const flash_area *data) {
    uint8_t buf[BLOCK];
    uint32_t crc = 0xffffffffu;
    off_t from = slot_address(j, slot) + BLOCK;
    for (uint32_t at = 0; at < j->page_size; at += BLOCK) {
        if (flash_area_read(&j->area, from + static_cast<off_t>(at), buf, BLOCK) != 0) {
            return false;
        }
        crc = crc32_update(crc, buf, BLOCK);
    }
    if (~crc != h.data_crc) {
        return false;  // not the data that was saved: leave the page as it is
    }
    if (flash_area_erase(data, static_cast<off_t>(h.page), j->page_size) != 0) {
        return false;
    }
    for (uint32_t at = 0; at < j->page_size; at += BLOCK) {
        if (flash_area_read(&j->area, from + static_cast<off_t>(at), buf, BLOCK) != 0) {
            return false;
        }
        if (!is_all(buf, BLOCK, j->erase_value) &&
            flash_area_write(data, static_cast<off_t>(h.page + at), buf, BLOCK) != 0) {
            return false;
        }
    }
    LOG_WRN("page 0x%x rewritten from journal slot %u", static_cast<unsigned>(h.page), static_cast<unsigned>(slot));
    return true;
}

}  // namespace

bool flash_journal_open(flash_journal_t *j, const flash_area &area, uint32_t page_size, uint8_t erase_value) {
    j->area = area;
    j->page_size = page_size;
    j->slot_size = BLOCK + page_size;
    j->slots = static_cast<uint32_t>(area.fa_size / j->slot_size);
    j->erase_value = erase_value;
    j->next = j->slots;
    if (j->slots < 2) {
        return false;
    }
    for (uint32_t slot = 0; slot < j->slots; slot++) {
        uint8_t head[HEAD_BYTES];
        if (read_head(j, slot, head) && is_all(head, HEAD_BYTES, erase_value)) {
            j->next = slot;
            break;
        }
    }
    return true;
}

// The page named by the valid header of `slot`, or false.
static bool slot_page(flash_journal_t *j, uint32_t slot, size_t area_size, header_t *h, bool *done) {
    uint8_t head[HEAD_BYTES];
    if (!read_head(j, slot, head) || !valid_header(j, head, area_size, h)) {
        return false;
    }
    *done = is_done(j, head);
    return true;
}

void flash_journal_replay(flash_journal_t *j, const flash_area *data) {
    for (uint32_t slot = 0; slot < j->next; slot++) {
        header_t h;
        bool done;
        if (!slot_page(j, slot, data->fa_size, &h, &done) || done) {
            continue;
        }
        // A later slot of the same page holds newer content: this one is stale.
        bool superseded = false;
        for (uint32_t later = slot + 1; later < j->next && !superseded; later++) {
            header_t other;
            bool other_done;
            superseded = slot_page(j, later, data->fa_size, &other, &other_done) && other.page == h.page;
        }
        if (!superseded && rewrite_page(j, slot, h, data)) {
            flash_journal_done(j, slot);
        }
    }
}

bool flash_journal_save(flash_journal_t *j, uint32_t page, flash_journal_row_fn rows, void *ctx, uint32_t *slot) {
    if (j->next >= j->slots) {
        if (flash_area_erase(&j->area, 0, j->area.fa_size) != 0) {
            LOG_ERR("journal erase failed");
            return false;
        }
        j->next = 0;
    }
    *slot = j->next++;
    off_t base = slot_address(j, *slot);
    const uint8_t taken[FIELD] = {};
    if (!program(j, base + START_OFFSET, taken, sizeof(taken))) {
        return false;
    }
    uint8_t buf[BLOCK];
    uint32_t crc = 0xffffffffu;
    for (uint32_t row = 0; row < j->page_size / BLOCK; row++) {
        if (!rows(ctx, row, buf)) {
            return false;
        }
        crc = crc32_update(crc, buf, BLOCK);
        if (!is_all(buf, BLOCK, j->erase_value) &&
            !program(j, base + static_cast<off_t>(BLOCK + row * BLOCK), buf, BLOCK)) {
            return false;
        }
    }
    header_t h = {MAGIC, page, ~crc, 0};
    h.header_crc = header_crc_of(h);
    return program(j, base + HEADER_OFFSET, &h, sizeof(h));
}

bool flash_journal_done(flash_journal_t *j, uint32_t slot) {
    const uint8_t done[FIELD] = {};
    return program(j, slot_address(j, slot) + DONE_OFFSET, done, sizeof(done));
}
