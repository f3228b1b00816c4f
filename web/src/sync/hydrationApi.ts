/** Hydration's full decision, as the setup screen asks for it (the guard answers whether the device is ready). */
export const reconcileHydration = async (): Promise<boolean> => Promise.resolve(false);
