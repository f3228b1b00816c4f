/**
 * The printable sticker sheet and one sticker: real millimetre sizes, white
 * with black text, a sticker never split across pages. The preview draws
 * the same cells with a dashed edge that is not printed.
 */
import type { CSSProperties } from 'react';
import { useI18n } from '../../i18n';
import {
  cellMetrics,
  fixedSheetWidth,
  getLabelPreset,
  renderBarcodeSvg,
  type LabelDesign,
  type LabelLine,
} from '../barcodeLabels';

export function LabelCell({ line, design, guides = false, businessName }: { line: LabelLine; design: LabelDesign; guides?: boolean; businessName?: string | null }) {
  const { t } = useI18n();
  const preset = getLabelPreset(design.preset);
  const m = cellMetrics(design, businessName);
  const svg = renderBarcodeSvg(line.barcode, design.symbology, true);
  // The one multi-line ellipsis every web view here draws.
  // eslint-disable-next-line @typescript-eslint/no-deprecated
  const clamp: CSSProperties = { display: '-webkit-box', WebkitLineClamp: m.nameLines, WebkitBoxOrient: 'vertical', overflow: 'hidden' };
  const skuInPrice = design.showPrice;
  return (
    <div
      data-testid="label-cell"
      className={guides ? 'outline-dashed outline-1 outline-muted-foreground' : undefined}
      style={{
        width: `${preset.width}mm`,
        height: `${preset.height}mm`,
        padding: `0.5mm ${m.padMm}mm`,
        boxSizing: 'border-box',
        background: '#fff',
        color: '#000',
        display: 'flex',
        flexDirection: 'column',
        alignItems: 'center',
        justifyContent: 'center',
        overflow: 'hidden',
        breakInside: 'avoid',
      }}
    >
      {design.showText && (
        <div style={{ fontSize: `${m.largePt}pt`, lineHeight: 1.1, textAlign: 'center', width: '100%' }}>
          <span style={{ ...clamp, fontWeight: 600 }}>
            {line.name}
            {!skuInPrice && line.sku && <span style={{ fontFamily: 'monospace', color: '#555', fontWeight: 400 }}> {line.sku}</span>}
          </span>
        </div>
      )}
      {design.showPrice && (
        <div style={{ fontSize: `${m.smallPt}pt`, lineHeight: 1.1 }}>
          {design.showText && line.sku ? `${line.sku} • ` : ''}
          <b>{line.price}</b>
        </div>
      )}
      <div style={{ height: `${design.barHeightMm}mm`, width: `${design.widthPct}%`, flexShrink: 0 }}>
        {svg ? (
          <div style={{ width: '100%', height: '100%' }} dangerouslySetInnerHTML={{ __html: svg }} />
        ) : (
          <span style={{ fontSize: '6pt', color: '#777' }}>{t('products.barcodes.invalidBarcode')}</span>
        )}
      </div>
      {design.showBusinessName && businessName && (
        <div style={{ fontSize: `${m.smallPt}pt`, lineHeight: 1.1, fontWeight: 600 }}>{businessName}</div>
      )}
    </div>
  );
}

export function LabelSheet({ labels, design, businessName, guides = false }: { labels: readonly LabelLine[]; design: LabelDesign; businessName?: string | null; guides?: boolean }) {
  const preset = getLabelPreset(design.preset);
  const fixed = fixedSheetWidth(preset, design);
  const style: CSSProperties = fixed
    ? { display: 'grid', gridTemplateColumns: `repeat(${design.columns}, ${preset.width}mm)`, columnGap: `${design.gapXMm}mm`, rowGap: `${design.gapYMm}mm`, width: `${fixed}mm`, margin: '0 auto' }
    : { display: 'flex', flexWrap: 'wrap', columnGap: `${design.gapXMm}mm`, rowGap: `${design.gapYMm}mm` };
  return (
    <div data-testid="label-sheet" dir="ltr" style={{ padding: `${design.marginMm}mm`, background: '#fff' }}>
      <div style={style}>
        {labels.map((line, i) => (
          <LabelCell key={i} line={line} design={design} guides={guides} businessName={businessName} />
        ))}
      </div>
    </div>
  );
}
