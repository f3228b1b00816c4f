// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { MediaRow } from '../../catalogue/media';
import { createMemoryLocaleSource, loadCatalogue, resetLocaleSource, setLocaleSource } from '../../i18n';
import { en } from '../../messages/en';
import { LineGstTag } from './LineGstTag';
import { BillUploader } from './PurchaseAttachments';

afterEach(() => {
  cleanup();
  resetLocaleSource();
});

const tag = () => document.querySelector<HTMLElement>('[data-gst-tag]');

describe('the purchase line\'s tax tag', () => {
  it.each([
    ['a rate', { tax_rate_bps: 1_750, tax_amount_cents: null }, 'GST 17.5%'],
    ['a fixed amount', { tax_rate_bps: null, tax_amount_cents: 5_000 }, 'GST +50.00'],
    ['the indicator only', { tax_rate_bps: 0, tax_amount_cents: null }, 'GST'],
  ])('shows %s and says what it means', (_name, item, text) => {
    render(<LineGstTag item={item} />);
    expect(tag()?.textContent).toBe(text);
    expect(tag()?.title).toBe('This item carries GST');
  });

  it('is not shown for an item without tax', () => {
    render(<LineGstTag item={{ tax_rate_bps: null, tax_amount_cents: null }} />);
    expect(tag()).toBeNull();
  });

  it('speaks Urdu, the rate kept left to right', async () => {
    await loadCatalogue('ur');
    setLocaleSource(createMemoryLocaleSource('ur'));
    render(<LineGstTag item={{ tax_rate_bps: 1_700, tax_amount_cents: null }} />);
    expect(tag()?.textContent).toBe('GST 17%');
    expect(tag()?.title).toBe('اس آئٹم پر GST لاگو ہے');
    expect(tag()?.querySelector('bdi')?.getAttribute('dir')).toBe('ltr');
  });
});

describe('the bill uploader of a saved purchase', () => {
  const stored = [
    { id: 'm1', name: 'bill.pdf', original_mime: 'application/pdf', stored_mime: 'application/pdf', category: 'document', original_size: 2048 },
    { id: 'm2', name: 'gate-pass.pdf', original_mime: 'application/pdf', stored_mime: 'application/pdf', category: 'document', original_size: 4096 },
  ] as MediaRow[];
  const kept = () => document.querySelector<HTMLElement>('[data-attachments-kept]');

  it('says how many stored attachments stay, and counts again when one is removed', () => {
    const onRemoveMedia = vi.fn();
    const { rerender } = render(<BillUploader files={[]} onFilesChange={vi.fn()} media={stored} onRemoveMedia={onRemoveMedia} keptNote />);
    expect(kept()?.textContent).toBe('2 existing attachment(s) will be kept. Add more below if needed.');
    fireEvent.click(screen.getAllByRole('button', { name: en.mediaUploader.removeFile })[0] ?? document.body);
    expect(onRemoveMedia).toHaveBeenCalledWith(stored[0]);
    rerender(<BillUploader files={[]} onFilesChange={vi.fn()} media={stored.slice(1)} onRemoveMedia={onRemoveMedia} keptNote />);
    expect(kept()?.textContent).toBe('1 existing attachment(s) will be kept. Add more below if needed.');
    rerender(<BillUploader files={[]} onFilesChange={vi.fn()} media={[]} onRemoveMedia={onRemoveMedia} keptNote />);
    expect(kept()).toBeNull();
  });

  it('says nothing of kept attachments on a new purchase', () => {
    render(<BillUploader files={[]} onFilesChange={vi.fn()} media={stored} />);
    expect(kept()).toBeNull();
  });

  it('says it in Urdu', async () => {
    await loadCatalogue('ur');
    setLocaleSource(createMemoryLocaleSource('ur'));
    render(<BillUploader files={[]} onFilesChange={vi.fn()} media={stored} keptNote />);
    expect(kept()?.textContent).toBe('2 موجودہ منسلکہ/منسلکات برقرار رہیں گی۔ ضرورت ہو تو نیچے مزید شامل کریں۔');
  });
});

describe('the bill uploader\'s drop area', () => {
  it.each([
    ['en', 'Drop files here or click to browse', 'Images, PDFs, documents, spreadsheets · max 5 MB'],
    ['ur', 'فائلیں یہاں ڈالیں یا براؤز کرنے کے لیے کلک کریں', 'تصاویر، PDF، دستاویزات، اسپریڈشیٹس · زیادہ سے زیادہ 5 MB'],
    ['ur-Latn', 'Files yahan drop karein ya browse karne ke liye click karein', 'Images, PDFs, documents, spreadsheets · zyada se zyada 5 MB'],
    ['ar', 'أفلت الملفات هنا أو انقر للاستعراض', 'الصور وملفات PDF والمستندات وجداول البيانات · 5 ميغابايت كحد أقصى'],
  ] as const)('in %s says where files go and which files it takes', async (locale, drop, accepted) => {
    await loadCatalogue(locale);
    setLocaleSource(createMemoryLocaleSource(locale));
    render(<BillUploader files={[]} onFilesChange={vi.fn()} media={[]} />);
    const area = document.querySelector<HTMLElement>('[data-accepted-files]')?.closest('button');
    expect([...(area?.querySelectorAll('span') ?? [])].map((el) => el.textContent)).toEqual([drop, accepted]);
    // The kinds it names are the kinds the file box offers.
    expect(document.querySelector<HTMLInputElement>('[data-bill-files]')?.accept).toBe('image/*,application/pdf,.doc,.docx,.xls,.xlsx,.csv,.txt');
  });
});
