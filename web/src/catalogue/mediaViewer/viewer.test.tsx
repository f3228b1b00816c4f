// @vitest-environment jsdom
/**
 * The media viewer's rules in a page: item facts, which slides load, zoom
 * limits and the swipe lock, the spreadsheet preview's row cap, and SVG
 * pictures inlined only when the sanitiser accepts them.
 */
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { MediaViewer } from './MediaViewer';
import { readSheetPreview } from './sheet';
import { clampZoom, loadedSlides, resolveViewerSource, sizeText, viewerMime, viewerName, viewerSize, type ViewerItem } from './source';
import type { MediaRow } from '../media';

afterEach(() => {
  cleanup();
});

const svgUrl = (text: string) => `data:image/svg+xml;base64,${btoa(text)}`;

describe('item facts', () => {
  const media = { id: 'm1', name: 'bill.pdf', original_mime: 'application/pdf', stored_mime: 'application/gzip', original_size: 2048 } as MediaRow;
  it('takes type, name and size from the item, the file, then the media row', () => {
    expect(viewerMime({ media })).toBe('application/pdf');
    expect(viewerMime({ media, mimeType: 'text/plain' })).toBe('text/plain');
    expect(viewerMime({ url: 'x' })).toBe('application/octet-stream');
    expect(viewerName({ media })).toBe('bill.pdf');
    expect(viewerName({ url: 'x' })).toBe('File');
    expect(viewerSize({ media })).toBe(2048);
    expect(viewerSize({ url: 'x' })).toBeNull();
  });

  it.each([
    [1023, '1023 B'],
    [1024, '1.0 KB'],
    [1536, '1.5 KB'],
    [1048576, '1.0 MB'],
    [5 * 1048576 + 524288, '5.5 MB'],
  ])('%i bytes read %s', (bytes, text) => {
    expect(sizeText(bytes)).toBe(text);
  });

  it('keeps zoom within 0.5 to 5 to two decimals', () => {
    expect([clampZoom(0.1), clampZoom(1.1500001), clampZoom(9)]).toEqual([0.5, 1.15, 5]);
  });

  it('loads only the current slide and its neighbours', () => {
    expect(loadedSlides(2, 5)).toEqual([1, 2, 3]);
    expect(loadedSlides(0, 5)).toEqual([0, 1]);
    expect(loadedSlides(0, 1)).toEqual([0]);
  });

  it('resolves a stored row once per page and turns non-SVG data URLs into object addresses', async () => {
    const resolve = vi.fn(() => Promise.resolve('data:image/png;base64,iVBORw0KGgo='));
    const row = { id: 'once', name: 'a.png' } as MediaRow;
    const first = await resolveViewerSource({ media: row }, resolve);
    await resolveViewerSource({ media: row }, resolve);
    expect(resolve).toHaveBeenCalledTimes(1);
    expect(first.url.startsWith('blob:')).toBe(true);
    expect(first.owned).toBe(true);
    const svg = await resolveViewerSource({ url: svgUrl('<svg/>') });
    expect(svg).toEqual({ url: svgUrl('<svg/>'), owned: false });
  });
});

describe('spreadsheet preview', () => {
  it('shows the first 2,000 of 5,000 rows and counts them all', async () => {
    const { default: ExcelJS } = await import('exceljs');
    const book = new ExcelJS.Workbook();
    const sheet = book.addWorksheet('Bills');
    sheet.addRow(['No', 'Amount']);
    for (let i = 1; i < 5000; i += 1) sheet.addRow([i, i * 10]);
    book.addWorksheet('Second').addRow(['only']);
    const bytes = await book.xlsx.writeBuffer();
    const sheets = await readSheetPreview(new Blob([bytes]), 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet');
    expect(sheets.map((s) => [s.name, s.rows.length, s.total])).toEqual([
      ['Bills', 2000, 5000],
      ['Second', 1, 1],
    ]);
    expect(sheets[0]?.rows[1]).toEqual(['1', '10']);
  });

  it('reads CSV with quoted fields', async () => {
    const [sheet] = await readSheetPreview(new Blob(['a,b\n"x, y",2\n']), 'text/csv');
    expect(sheet?.rows).toEqual([
      ['a', 'b'],
      ['x, y', '2'],
    ]);
  });
});

describe('MediaViewer', () => {
  const pictures = (n: number): ViewerItem[] =>
    Array.from({ length: n }, (_, i) => ({ url: svgUrl(`<svg xmlns="http://www.w3.org/2000/svg"><rect id="r${i}"/></svg>`), name: `p${i}.svg`, mimeType: 'image/svg+xml' }));

  it('opened at the third of five loads only the second, third and fourth', async () => {
    render(<MediaViewer items={pictures(5)} initialIndex={2} open onOpenChange={() => undefined} />);
    await waitFor(() => { expect(screen.getAllByRole('group').filter((g) => g.dataset.loaded === 'true')).toHaveLength(3); });
    expect(screen.getAllByRole('group').map((g) => g.dataset.loaded)).toEqual(['false', 'true', 'true', 'true', 'false']);
    expect(screen.getByTestId('viewer-position').textContent).toBe('3 / 5');
  });

  it('zooming in with the wheel stops the swipe until zoom is back at 1', async () => {
    render(<MediaViewer items={pictures(2)} open onOpenChange={() => undefined} />);
    const viewer = await screen.findByTestId('media-viewer');
    const strip = screen.getByRole('region');
    act(() => {
      fireEvent.wheel(viewer, { deltaY: -100 });
    });
    expect(screen.getByTestId('viewer-zoom').textContent).toContain('115%');
    fireEvent.pointerDown(strip, { clientX: 300 });
    fireEvent.pointerUp(strip, { clientX: 100 });
    expect(screen.getByTestId('viewer-position').textContent).toBe('1 / 2');
    act(() => {
      fireEvent.wheel(viewer, { deltaY: 100 });
    });
    fireEvent.pointerDown(strip, { clientX: 300 });
    fireEvent.pointerUp(strip, { clientX: 100 });
    expect(screen.getByTestId('viewer-position').textContent).toBe('2 / 2');
  });

  it('inlines a cleaned SVG and shows one that declares an entity as a plain picture', async () => {
    const hostile = '<svg xmlns="http://www.w3.org/2000/svg" onload="alert(1)"><script>alert(2)</script><rect id="kept"/></svg>';
    const entity = '<!DOCTYPE svg [<!ENTITY e "x">]><svg xmlns="http://www.w3.org/2000/svg"><text>&e;</text></svg>';
    const { unmount } = render(<MediaViewer items={[{ url: svgUrl(hostile), mimeType: 'image/svg+xml' }]} open onOpenChange={() => undefined} />);
    const inlined = await screen.findByTestId('viewer-svg');
    expect(inlined.innerHTML).toContain('id="kept"');
    expect(inlined.innerHTML).not.toMatch(/script|onload/);
    unmount();
    render(<MediaViewer items={[{ url: svgUrl(entity), mimeType: 'image/svg+xml' }]} open onOpenChange={() => undefined} />);
    await waitFor(() => { expect(document.querySelector('img')?.getAttribute('src')).toBe(svgUrl(entity)); });
    expect(screen.queryByTestId('viewer-svg')).toBeNull();
  });

  it('renders nothing for an empty list', () => {
    const { container } = render(<MediaViewer items={[]} open onOpenChange={() => undefined} />);
    expect(container.innerHTML).toBe('');
    expect(screen.queryByTestId('media-viewer')).toBeNull();
  });
});
