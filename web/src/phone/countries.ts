/**
 * The country table behind every phone number: ISO code, E.164 calling code
 * and English short name. The calling codes come from libphonenumber-js's
 * metadata, so they follow the ITU list that library keeps up to date; the
 * names are ours, so they read the same in every web view.
 */
import { getCountryCallingCode, isSupportedCountry } from 'libphonenumber-js';

export interface DialCountry {
  /** ISO 3166-1 alpha-2, upper case. */
  iso2: string;
  /** The calling code's digits, without "+". */
  dial: string;
  /** English short name. */
  name: string;
  /** The emoji flag: the two regional-indicator symbols of `iso2`. */
  flag: string;
}

/** [ISO code, English short name]; the order here does not matter, the table is sorted by name. */
const COUNTRY_NAMES: readonly (readonly [string, string])[] = [
  ['AF', 'Afghanistan'], ['AL', 'Albania'], ['DZ', 'Algeria'], ['AS', 'American Samoa'], ['AD', 'Andorra'],
  ['AO', 'Angola'], ['AI', 'Anguilla'], ['AG', 'Antigua and Barbuda'], ['AR', 'Argentina'], ['AM', 'Armenia'],
  ['AW', 'Aruba'], ['AU', 'Australia'], ['AT', 'Austria'], ['AZ', 'Azerbaijan'], ['BS', 'Bahamas'],
  ['BH', 'Bahrain'], ['BD', 'Bangladesh'], ['BB', 'Barbados'], ['BY', 'Belarus'], ['BE', 'Belgium'],
  ['BZ', 'Belize'], ['BJ', 'Benin'], ['BM', 'Bermuda'], ['BT', 'Bhutan'], ['BO', 'Bolivia'],
  ['BA', 'Bosnia and Herzegovina'], ['BW', 'Botswana'], ['BR', 'Brazil'], ['IO', 'British Indian Ocean Territory'],
  ['VG', 'British Virgin Islands'], ['BN', 'Brunei'], ['BG', 'Bulgaria'], ['BF', 'Burkina Faso'], ['BI', 'Burundi'],
  ['KH', 'Cambodia'], ['CM', 'Cameroon'], ['CA', 'Canada'], ['CV', 'Cape Verde'], ['KY', 'Cayman Islands'],
  ['CF', 'Central African Republic'], ['TD', 'Chad'], ['CL', 'Chile'], ['CN', 'China'], ['CO', 'Colombia'],
  ['KM', 'Comoros'], ['CG', 'Congo (Brazzaville)'], ['CD', 'Congo (Kinshasa)'], ['CK', 'Cook Islands'],
  ['CR', 'Costa Rica'], ['CI', "Côte d'Ivoire"], ['HR', 'Croatia'], ['CU', 'Cuba'], ['CW', 'Curaçao'],
  ['CY', 'Cyprus'], ['CZ', 'Czechia'], ['DK', 'Denmark'], ['DJ', 'Djibouti'], ['DM', 'Dominica'],
  ['DO', 'Dominican Republic'], ['EC', 'Ecuador'], ['EG', 'Egypt'], ['SV', 'El Salvador'], ['GQ', 'Equatorial Guinea'],
  ['ER', 'Eritrea'], ['EE', 'Estonia'], ['SZ', 'Eswatini'], ['ET', 'Ethiopia'], ['FK', 'Falkland Islands'],
  ['FO', 'Faroe Islands'], ['FJ', 'Fiji'], ['FI', 'Finland'], ['FR', 'France'], ['GF', 'French Guiana'],
  ['PF', 'French Polynesia'], ['GA', 'Gabon'], ['GM', 'Gambia'], ['GE', 'Georgia'], ['DE', 'Germany'],
  ['GH', 'Ghana'], ['GI', 'Gibraltar'], ['GR', 'Greece'], ['GL', 'Greenland'], ['GD', 'Grenada'],
  ['GP', 'Guadeloupe'], ['GU', 'Guam'], ['GT', 'Guatemala'], ['GG', 'Guernsey'], ['GN', 'Guinea'],
  ['GW', 'Guinea-Bissau'], ['GY', 'Guyana'], ['HT', 'Haiti'], ['HN', 'Honduras'], ['HK', 'Hong Kong'],
  ['HU', 'Hungary'], ['IS', 'Iceland'], ['IN', 'India'], ['ID', 'Indonesia'], ['IR', 'Iran'],
  ['IQ', 'Iraq'], ['IE', 'Ireland'], ['IM', 'Isle of Man'], ['IL', 'Israel'], ['IT', 'Italy'],
  ['JM', 'Jamaica'], ['JP', 'Japan'], ['JE', 'Jersey'], ['JO', 'Jordan'], ['KZ', 'Kazakhstan'],
  ['KE', 'Kenya'], ['KI', 'Kiribati'], ['XK', 'Kosovo'], ['KW', 'Kuwait'], ['KG', 'Kyrgyzstan'],
  ['LA', 'Laos'], ['LV', 'Latvia'], ['LB', 'Lebanon'], ['LS', 'Lesotho'], ['LR', 'Liberia'],
  ['LY', 'Libya'], ['LI', 'Liechtenstein'], ['LT', 'Lithuania'], ['LU', 'Luxembourg'], ['MO', 'Macao'],
  ['MG', 'Madagascar'], ['MW', 'Malawi'], ['MY', 'Malaysia'], ['MV', 'Maldives'], ['ML', 'Mali'],
  ['MT', 'Malta'], ['MH', 'Marshall Islands'], ['MQ', 'Martinique'], ['MR', 'Mauritania'], ['MU', 'Mauritius'],
  ['YT', 'Mayotte'], ['MX', 'Mexico'], ['FM', 'Micronesia'], ['MD', 'Moldova'], ['MC', 'Monaco'],
  ['MN', 'Mongolia'], ['ME', 'Montenegro'], ['MS', 'Montserrat'], ['MA', 'Morocco'], ['MZ', 'Mozambique'],
  ['MM', 'Myanmar'], ['NA', 'Namibia'], ['NR', 'Nauru'], ['NP', 'Nepal'], ['NL', 'Netherlands'],
  ['NC', 'New Caledonia'], ['NZ', 'New Zealand'], ['NI', 'Nicaragua'], ['NE', 'Niger'], ['NG', 'Nigeria'],
  ['NU', 'Niue'], ['NF', 'Norfolk Island'], ['KP', 'North Korea'], ['MK', 'North Macedonia'],
  ['MP', 'Northern Mariana Islands'], ['NO', 'Norway'], ['OM', 'Oman'], ['PK', 'Pakistan'], ['PW', 'Palau'],
  ['PS', 'Palestine'], ['PA', 'Panama'], ['PG', 'Papua New Guinea'], ['PY', 'Paraguay'], ['PE', 'Peru'],
  ['PH', 'Philippines'], ['PL', 'Poland'], ['PT', 'Portugal'], ['PR', 'Puerto Rico'], ['QA', 'Qatar'],
  ['RE', 'Réunion'], ['RO', 'Romania'], ['RU', 'Russia'], ['RW', 'Rwanda'], ['WS', 'Samoa'],
  ['SM', 'San Marino'], ['ST', 'São Tomé and Príncipe'], ['SA', 'Saudi Arabia'], ['SN', 'Senegal'], ['RS', 'Serbia'],
  ['SC', 'Seychelles'], ['SL', 'Sierra Leone'], ['SG', 'Singapore'], ['SX', 'Sint Maarten'], ['SK', 'Slovakia'],
  ['SI', 'Slovenia'], ['SB', 'Solomon Islands'], ['SO', 'Somalia'], ['ZA', 'South Africa'], ['KR', 'South Korea'],
  ['SS', 'South Sudan'], ['ES', 'Spain'], ['LK', 'Sri Lanka'], ['BL', 'Saint Barthélemy'], ['SH', 'Saint Helena'],
  ['KN', 'Saint Kitts and Nevis'], ['LC', 'Saint Lucia'], ['MF', 'Saint Martin'], ['PM', 'Saint Pierre and Miquelon'],
  ['VC', 'Saint Vincent and the Grenadines'], ['SD', 'Sudan'], ['SR', 'Suriname'], ['SE', 'Sweden'],
  ['CH', 'Switzerland'], ['SY', 'Syria'], ['TW', 'Taiwan'], ['TJ', 'Tajikistan'], ['TZ', 'Tanzania'],
  ['TH', 'Thailand'], ['TL', 'Timor-Leste'], ['TG', 'Togo'], ['TK', 'Tokelau'], ['TO', 'Tonga'],
  ['TT', 'Trinidad and Tobago'], ['TN', 'Tunisia'], ['TR', 'Turkey'], ['TM', 'Turkmenistan'],
  ['TC', 'Turks and Caicos Islands'], ['TV', 'Tuvalu'], ['UG', 'Uganda'], ['UA', 'Ukraine'],
  ['AE', 'United Arab Emirates'], ['GB', 'United Kingdom'], ['US', 'United States'], ['UY', 'Uruguay'],
  ['UZ', 'Uzbekistan'], ['VU', 'Vanuatu'], ['VA', 'Vatican City'], ['VE', 'Venezuela'], ['VN', 'Vietnam'],
  ['WF', 'Wallis and Futuna'], ['EH', 'Western Sahara'], ['YE', 'Yemen'], ['ZM', 'Zambia'], ['ZW', 'Zimbabwe'],
];

/** The emoji flag of an ISO code: each letter's regional-indicator symbol. */
export function flagOf(iso2: string): string {
  const code = iso2.toUpperCase();
  if (!/^[A-Z]{2}$/.test(code)) return '';
  return String.fromCodePoint(code.charCodeAt(0) + 127397, code.charCodeAt(1) + 127397);
}

function buildTable(): readonly DialCountry[] {
  const rows: DialCountry[] = [];
  for (const [iso2, name] of COUNTRY_NAMES) {
    // Every code above is in the library's metadata; a future upgrade that
    // dropped one would lose that row rather than break the page.
    if (!isSupportedCountry(iso2)) continue;
    rows.push(Object.freeze({ iso2, dial: getCountryCallingCode(iso2), name, flag: flagOf(iso2) }));
  }
  rows.sort((a, b) => a.name.localeCompare(b.name, 'en'));
  return Object.freeze(rows);
}

// Built on first use: the page's start asks for no country, and the table asks the library for every code.
let table: readonly DialCountry[] | undefined;
let byIso: ReadonlyMap<string, DialCountry> | undefined;
let dialOwners: ReadonlyMap<string, DialCountry> | undefined;

/** Every country, sorted by English name. */
export function dialCodes(): readonly DialCountry[] {
  table ??= buildTable();
  return table;
}

function countriesByIso(): ReadonlyMap<string, DialCountry> {
  byIso ??= new Map(dialCodes().map((c) => [c.iso2, c]));
  return byIso;
}

/**
 * Owners of calling codes that several countries share, where the first by
 * name would be the wrong guess for a number written with that code.
 */
const FIXED_DIAL_OWNERS: Readonly<Record<string, string>> = {
  '1': 'US', '7': 'RU', '39': 'IT', '44': 'GB', '47': 'NO', '61': 'AU', '212': 'MA', '262': 'RE',
  '290': 'SH', '358': 'FI', '500': 'FK', '590': 'GP', '596': 'MQ', '599': 'CW', '672': 'NF',
};

function buildOwners(): ReadonlyMap<string, DialCountry> {
  const owners = new Map<string, DialCountry>();
  for (const country of dialCodes()) if (!owners.has(country.dial)) owners.set(country.dial, country);
  for (const [dial, iso2] of Object.entries(FIXED_DIAL_OWNERS)) {
    const owner = countriesByIso().get(iso2);
    if (owner?.dial === dial) owners.set(dial, owner);
  }
  return owners;
}

/** Calling codes are looked up from the longest possible prefix down. */
export const MAX_DIAL_CODE_LENGTH = 4;

let knownIsoCodes: ReadonlySet<string> | undefined;

/** The ISO code (upper case) when the table has that country, without building the table. */
export function knownCountryIso(iso2: string | null | undefined): string | undefined {
  if (!iso2) return undefined;
  knownIsoCodes ??= new Set(COUNTRY_NAMES.map(([code]) => code).filter((code) => isSupportedCountry(code)));
  const code = iso2.trim().toUpperCase();
  return knownIsoCodes.has(code) ? code : undefined;
}

/** The table entry of an ISO code (any case), or undefined. */
export function countryByIso(iso2: string | null | undefined): DialCountry | undefined {
  if (!iso2) return undefined;
  return countriesByIso().get(iso2.trim().toUpperCase());
}

/** The one country a number written with this calling code belongs to. */
export function countryByDialCode(dial: string): DialCountry | undefined {
  dialOwners ??= buildOwners();
  return dialOwners.get(dial);
}
