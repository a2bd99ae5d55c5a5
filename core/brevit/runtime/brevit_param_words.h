// Indexes of the words of the engine's parameter block that engine code
// reads, one name per word for every component. A real occupies its word and
// the next one (read it with memcpy from the first); a string slot starts at
// its word. Meanings are those of the component that reads the word; an index
// is named here once and used everywhere.
//
// The runtime's own three words (warnings 314, abort on error 412, archive
// mode 930) are named beside the block in brevit_global_parameters.h.
#pragma once

#include "core/brevit/runtime/brevit_global_parameters.h"

// ---- Front end ------------------------------------------------------------------
inline constexpr int kBrevitParamDynamicCoefDelay = 432;       // frames until dynamic coefficients complete
inline constexpr int kBrevitParamFlushDeltaAtEnd = 433;        // complete the last frames' dynamics at the end
inline constexpr int kBrevitParamChannelCheck = 438;           // report a level jump of the energy stage (status 7)
inline constexpr int kBrevitParamChannelNormDelay = 508;       // output lag behind the energy/SNR stage
inline constexpr int kBrevitParamExtraRingFrames = 509;        // ring rows added for the second read index
inline constexpr int kBrevitParamSampleRate = 524;             // front end built from the block: sample rate
inline constexpr int kBrevitParamEnergyStage = 527;            // front end built from the block: energy/SNR stage
inline constexpr int kBrevitParamCepstralWarp = 537;           // front end built from the block: cepstral warp
inline constexpr int kBrevitParamFilterBankValue2 = 510;       // filter-bank construction value
inline constexpr int kBrevitParamFilterBankValue1 = 511;       // filter-bank construction value
inline constexpr int kBrevitParamMinRingFrames = 515;          // minimum frame-ring length
inline constexpr int kBrevitParamCepstrumCount = 516;
inline constexpr int kBrevitParamFeatureDimension = 517;       // overrides 3 x cepstrum count
inline constexpr int kBrevitParamFrontEndValue7 = 518;         // front-end description field 7
inline constexpr int kBrevitParamEnergyStageFrameLimit = 421;  // speech frames after which the energy stage stops
inline constexpr int kBrevitParamEnergyStageLimited = 435;     // set: the energy stage stops after word 421's frames
inline constexpr int kBrevitParamVarianceNorm = 437;           // channel normalisation divides by deviations
inline constexpr int kBrevitParamAltOutput = 540;              // second read index and output transform; no variance normalisation
inline constexpr int kBrevitParamLinearWarpBreakHz = 519;      // linear frequency warp: break frequency
inline constexpr int kBrevitParamResetEachUtterance = 526;
inline constexpr int kBrevitParamSpectrumRefine = 528;         // refined magnitude: extra correction step
inline constexpr int kBrevitParamSpectrumRefined = 529;        // spectrum: refined magnitude estimate
// Also: raw samples (no first difference), power spectrum without a square
// root, and the frequency warp's break mode.
inline constexpr int kBrevitParamCepstralScale11 = 530;        // set: cepstra scaled by 2^11
inline constexpr int kBrevitParamFrontEndValue6 = 531;         // front-end description field 6 (signed)
inline constexpr int kBrevitParamSpectrumEstimate = 534;       // spectrum: magnitude estimate
// Also: the filter bank's doubled exponent (power scale), the power spectrum,
// and the level tracker's loud start.
inline constexpr int kBrevitParamCepstralScale6 = 535;         // set (and 530 clear): cepstra scaled by 2^6
inline constexpr int kBrevitParamFoldWindow = 538;             // FFT shorter than the window: fold it
inline constexpr int kBrevitParamWindowMs = 541;
inline constexpr int kBrevitParamFrameShiftMs = 506;
inline constexpr int kBrevitParamChannelMapRestart = 405;      // argument of FE_RestartChannelMap
inline constexpr int kBrevitParamResetMode = 422;              // FE_ResetKeepWarpIndex mode

// ---- Acoustic models ----------------------------------------------------------------
inline constexpr int kBrevitParamPackedFrames0 = 0;            // 0 or 1 set: frame copies are packed
inline constexpr int kBrevitParamPackedFrames1 = 1;
inline constexpr int kBrevitParamFillerMode = 9;
inline constexpr int kBrevitParamScoreTurtleFormat = 31;       // 0: Hare inner-product scoring
inline constexpr int kBrevitParamSilenceRingSlots = 40;
inline constexpr int kBrevitParamFillerEntry = 57;
inline constexpr int kBrevitParamGarbageScale = 60;            // real, words 60-61
inline constexpr int kBrevitParamGarbagePercentile = 62;       // percent of the costs below the garbage score
inline constexpr int kBrevitParamGarbageAverage = 63;
inline constexpr int kBrevitParamGarbageNoBestCached = 64;
inline constexpr int kBrevitParamFilledListCapacity = 80;     // state ids a frame lists for its reset
inline constexpr int kBrevitParamSpeechSilenceMargin = 96;
inline constexpr int kBrevitParamBiasFactor = 97;
inline constexpr int kBrevitParamScoreLimit = 98;              // low 16 bits, signed
inline constexpr int kBrevitParamAverageFramesStart = 104;
inline constexpr int kBrevitParamNoSlotMerge = 112;
inline constexpr int kBrevitParamNodeWeight = 113;
inline constexpr int kBrevitParamGlobalWeight = 114;
inline constexpr int kBrevitParamLeafWeight = 115;
inline constexpr int kBrevitParamTreeSmoothingMinFrames = 117;
inline constexpr int kBrevitParamDaBestScore = 126;
inline constexpr int kBrevitParamGarbageByPercentile = 127;
inline constexpr int kBrevitParamNoPosteriorWeights = 166;
inline constexpr int kBrevitParamAdaptCountWeight = 168;
inline constexpr int kBrevitParamAdaptPriorWeight = 174;
inline constexpr int kBrevitParamPruneOffset = 177;            // low 16 bits; also beam level 2
inline constexpr int kBrevitParamCrcTracing = 192;
inline constexpr int kBrevitParamModelRightContexts = 204;     // per-model right-context bit sets
inline constexpr int kBrevitParamModelLeftContexts = 205;      // per-model left-context bit sets
inline constexpr int kBrevitParamFirstModelTable = 221;
inline constexpr int kBrevitParamCentreModelTable = 223;
inline constexpr int kBrevitParamModelOption = 268;
inline constexpr int kBrevitParamSilenceModelShift = 337;
inline constexpr int kBrevitParamDynamicSilence = 338;       // set: the dynamic silence model runs
inline constexpr int kBrevitParamAdaptWeightScale = 612;
inline constexpr int kBrevitParamAdaptKeepMasked = 614;
inline constexpr int kBrevitParamByteMeanScoring = 632;
inline constexpr int kBrevitParamSaveModelStates = 700;
inline constexpr int kBrevitParamShortlistSeparation = 731;    // signed: cluster score difference that separates
inline constexpr int kBrevitParamAdaptFixedPoint = 701;
inline constexpr int kBrevitParamAdaptIntegerStats = 702;
inline constexpr int kBrevitParamAdaptRowByRow = 706;
// Speaker adaptation: MAP priors and shares, tree smoothing, global variance, MLLR.
inline constexpr int kBrevitParamTreeNodeWeightCap = 17;       // node weight at most the parent's count
inline constexpr int kBrevitParamTreeSkipLeafOnly = 99;        // gathering skips trees without internal nodes
inline constexpr int kBrevitParamTreeUpdateAtOnce = 111;       // MAP-update a tree's leaves right after smoothing
inline constexpr int kBrevitParamTreeNodeWeightByCount = 121;  // node weight w becomes count x w / (w + count)
inline constexpr int kBrevitParamTreeGlobalBlend = 129;        // blend with statistics over all phones
inline constexpr int kBrevitParamTreeReplace = 134;            // passing down replaces the receiver's statistics
inline constexpr int kBrevitParamTreePhoneBlend = 139;         // blend with statistics over the same phone
inline constexpr int kBrevitParamAdaptAltCountWeight = 169;    // silence prior of method 7 (all ones: word 168)
inline constexpr int kBrevitParamAdaptPresetCountWeight = 170; // silence prior of method 8
inline constexpr int kBrevitParamAdaptSilenceShare = 172;      // real, words 172-173: silence frame share
inline constexpr int kBrevitParamAdaptAltPriorWeight = 175;    // prior of method 7 (all ones: word 174)
inline constexpr int kBrevitParamAdaptPresetPriorWeight = 176; // prior of method 8
inline constexpr int kBrevitParamAdaptPresetTreeSmoothing = 967; // tree smoothing of method 8
inline constexpr int kBrevitParamVarianceSkipSilence = 608;
inline constexpr int kBrevitParamVarianceSumScale = 610;       // real, words 610-611
inline constexpr int kBrevitParamVarianceTwoPass = 613;
inline constexpr int kBrevitParamVarianceShared = 955;         // covariance type 4 treated as one shared vector
inline constexpr int kBrevitParamMllrDelta = 675;              // the transform predicts the mean's shift
inline constexpr int kBrevitParamMllrIntegerScale = 686;
inline constexpr int kBrevitParamMllrMinFrames = 687;
inline constexpr int kBrevitParamMllrEigenFloor = 690;         // real, words 690-691
inline constexpr int kBrevitParamMllrPseudoInverse = 704;
inline constexpr int kBrevitParamClusterCloseness = 868;       // real, words 868-869
inline constexpr int kBrevitParamClusterLeafCap = 872;
inline constexpr int kBrevitParamShortlistBySeparation = 876;  // Best/Both scorers by separation
inline constexpr int kBrevitParamScoreCeiling = 954;
inline constexpr int kBrevitParamClusterTreeCandidates = 965;
inline constexpr int kBrevitParamBestCachedFiller = 968;

// ---- Engine interface ------------------------------------------------------------------
inline constexpr int kBrevitParamMinRingCheck = 340;
inline constexpr int kBrevitParamFirstFeatureBytes = 343;
inline constexpr int kBrevitParamHalfShift = 365;
inline constexpr int kBrevitParamResetWarpIndex = 367;
inline constexpr int kBrevitParamFutureSilenceFrames = 377;
inline constexpr int kBrevitParamIrTokenVariants = 381;
inline constexpr int kBrevitParamIrShadowClass = 382;
inline constexpr int kBrevitParamIrShadowClassOption = 383;
inline constexpr int kBrevitParamUtteranceRecords = 388;
inline constexpr int kBrevitParamResetKeepWarpIndex = 395;
inline constexpr int kBrevitParamPacketFormat = 399;
inline constexpr int kBrevitParamEarlyEndOfSpeech = 404;
inline constexpr int kBrevitParamBlockDuration = 414;
inline constexpr int kBrevitParamNoLocalSigProcFormat = 525;
// Also: a front end built from the block has the cepstral warp.
inline constexpr int kBrevitParamDeferredFetching = 537;
inline constexpr int kBrevitParamFrameQueueCapacity = 742;

// ---- Search -------------------------------------------------------------------------
inline constexpr int kBrevitParamFastDecoderKind8 = 21;
inline constexpr int kBrevitParamDelayRingFrames = 103;
inline constexpr int kBrevitParamGarbageEnd = 150;
inline constexpr int kBrevitParamFinishAdaptation = 162;
inline constexpr int kBrevitParamLmRescoreSeeds = 180;
inline constexpr int kBrevitParamSaveSearchContext = 193;
inline constexpr int kBrevitParamTransitionCache = 194;
inline constexpr int kBrevitParamPredecessorCacheOption = 195;
inline constexpr int kBrevitParamNBestRecords = 207;
inline constexpr int kBrevitParamChoiceWordSlots = 209;     // word slots of a choice list
inline constexpr int kBrevitParamClassSizeHint = 210;
inline constexpr int kBrevitParamLinearChainKinds = 211;
inline constexpr int kBrevitParamSingleWordMemberScore = 213;
inline constexpr int kBrevitParamCloseCallRescore = 215;
inline constexpr int kBrevitParamCloseCallPenaltySlope = 216;
inline constexpr int kBrevitParamCloseCallPenalty = 217;
inline constexpr int kBrevitParamCloseCallMaxKey = 218;
inline constexpr int kBrevitParamCloseCallKeyIsDifference = 219;
inline constexpr int kBrevitParamIteratorBeam = 220;
inline constexpr int kBrevitParamClassWordIndex = 222;
inline constexpr int kBrevitParamGapScale = 224;
inline constexpr int kBrevitParamSilenceEndMode3 = 225;
inline constexpr int kBrevitParamWholeVocabularyConstraint = 228;
inline constexpr int kBrevitParamTreePronThreshold = 229;
inline constexpr int kBrevitParamCandidateScanMinMembers = 230;
inline constexpr int kBrevitParamCanFollowCheck = 231;
inline constexpr int kBrevitParamEndPointerValue2 = 262;
inline constexpr int kBrevitParamWordEndBeam = 265;
inline constexpr int kBrevitParamKeepPreviousFrame = 266;
inline constexpr int kBrevitParamFrameRepetitionDistance = 267;
inline constexpr int kBrevitParamSilenceDecision = 271;
inline constexpr int kBrevitParamWordInsertionCost = 272;
inline constexpr int kBrevitParamSilenceStateMargin = 273;
inline constexpr int kBrevitParamHistoryOrder = 274;
inline constexpr int kBrevitParamTreeCapacity = 275;
inline constexpr int kBrevitParamMaxTrees = 276;
inline constexpr int kBrevitParamDecoderOut2 = 277;
inline constexpr int kBrevitParamHypothesisCapScale = 278;
inline constexpr int kBrevitParamWordEndCap = 279;
inline constexpr int kBrevitParamHypothesisSpace = 280;
inline constexpr int kBrevitParamRescoreCapacity = 282;
inline constexpr int kBrevitParamMinTrailingSilence = 284;
inline constexpr int kBrevitParamEndPointerValue1 = 285;
inline constexpr int kBrevitParamBaseBeamLevel = 289;
inline constexpr int kBrevitParamBeamScale = 290;
inline constexpr int kBrevitParamFrameSkipping = 291;
inline constexpr int kBrevitParamSecondEndPointer = 293;
inline constexpr int kBrevitParamFlaggedWordCost = 294;
inline constexpr int kBrevitParamFrameRepetition = 296;
inline constexpr int kBrevitParamUseLanguageModel = 297;
inline constexpr int kBrevitParamNewWordBeam = 298;
inline constexpr int kBrevitParamGraphWordPenalty = 300;
inline constexpr int kBrevitParamDuplicateByPronIds = 311;
inline constexpr int kBrevitParamRealignOnRescore = 312;
inline constexpr int kBrevitParamMergeClassPairs = 339;
inline constexpr int kBrevitParamNoMainDecoder = 345;
inline constexpr int kBrevitParamPrecomputeTrees = 391;
inline constexpr int kBrevitParamPairedPhonemeCapacity = 409;
inline constexpr int kBrevitParamModeRecordCapacity = 553;
inline constexpr int kBrevitParamModeRecordCapacityNoVoc = 554;
inline constexpr int kBrevitParamHistogramCap = 564;
inline constexpr int kBrevitParamNewWordBatchCapacity = 574;
inline constexpr int kBrevitParamRunTimeTreeArcs = 576;        // 0 means 65533
inline constexpr int kBrevitParamWordEndPruneBase = 589;
inline constexpr int kBrevitParamWordEndPruneScale = 592;      // real, words 592-593
inline constexpr int kBrevitParamWordEndPenalty = 599;
inline constexpr int kBrevitParamSegmentationMinFrames = 601;
inline constexpr int kBrevitParamVariantTranscription = 602;
inline constexpr int kBrevitParamConstraintRecordBeam = 607;
inline constexpr int kBrevitParamTerminalRules = 615;
inline constexpr int kBrevitParamHistogramBins = 619;
inline constexpr int kBrevitParamAllConstraintRecords = 629;
inline constexpr int kBrevitParamWordEndCapacity = 635;
inline constexpr int kBrevitParamLmScale = 651;
inline constexpr int kBrevitParamLmNextWords = 652;
inline constexpr int kBrevitParamBeamAnchor = 672;
inline constexpr int kBrevitParamPredecessorCacheSize = 727;
inline constexpr int kBrevitParamSuccessorPronPool = 729;
inline constexpr int kBrevitParamCloseCallRecords = 730;
inline constexpr int kBrevitParamSeedWords = 733;
inline constexpr int kBrevitParamSegmentationMinWords = 735;
inline constexpr int kBrevitParamGraphIteratorCapacity = 737;
inline constexpr int kBrevitParamRescoreChoiceCount = 738;
inline constexpr int kBrevitParamPathBeam = 739;
inline constexpr int kBrevitParamResultGraphSize = 740;
inline constexpr int kBrevitParamWordOnlyIterator = 741;
inline constexpr int kBrevitParamWordGraph = 743;              // with 742: the fast decoder's word graph
inline constexpr int kBrevitParamCollectChoicesNoTimes = 744;
inline constexpr int kBrevitParamNewWordPages = 745;
inline constexpr int kBrevitParamPredecessorCacheWeight = 746;
inline constexpr int kBrevitParamNewWordPagesExtra = 747;
inline constexpr int kBrevitParamSelfLoopClassName = 755;      // string, 30-byte slot
inline constexpr int kBrevitParamPronRunMaxLevel = 763;
inline constexpr int kBrevitParamPronRunMaxWords = 764;
inline constexpr int kBrevitParamStartLists = 798;
inline constexpr int kBrevitParamDecoderSlotOption = 799;
inline constexpr int kBrevitParamPronCacheReset = 801;
inline constexpr int kBrevitParamPronCacheSize1Transcription = 802;
inline constexpr int kBrevitParamPronCacheSize2Transcription = 803;
inline constexpr int kBrevitParamPronCacheSize1 = 804;
inline constexpr int kBrevitParamPronCacheSize2 = 805;
inline constexpr int kBrevitParamClassPairPronData = 806;
inline constexpr int kBrevitParamPronCacheLimit1 = 807;
inline constexpr int kBrevitParamPronCacheLimit2 = 808;
inline constexpr int kBrevitParamRecordTreeState = 813;
inline constexpr int kBrevitParamNoClassTransitionScore = 814;
inline constexpr int kBrevitParamCloseCalls = 815;
inline constexpr int kBrevitParamFillerMarginScale = 816;
inline constexpr int kBrevitParamBeamLevel1 = 817;
inline constexpr int kBrevitParamRescoreChoices = 822;
inline constexpr int kBrevitParamRescoreMode = 823;
inline constexpr int kBrevitParamRestartAdaptation = 825;
inline constexpr int kBrevitParamResetPronPool = 826;
inline constexpr int kBrevitParamNodeHashBits = 830;
inline constexpr int kBrevitParamNodeHashReserve = 831;
inline constexpr int kBrevitParamDecoderKind1 = 842;
inline constexpr int kBrevitParamDecoderKind5 = 844;
inline constexpr int kBrevitParamDecoderKind6 = 846;
inline constexpr int kBrevitParamAllowPauseRequests = 848;
inline constexpr int kBrevitParamSegmentationOutputMode = 854;
inline constexpr int kBrevitParamSegmentationFrames = 855;
inline constexpr int kBrevitParamCloseCallMembers = 856;
inline constexpr int kBrevitParamMode11 = 879;
inline constexpr int kBrevitParamClassStateTableBeam = 880;
inline constexpr int kBrevitParamTranscriptionConstraintOption = 881;
inline constexpr int kBrevitParamNoRescoreWithoutCloseCalls = 932;
inline constexpr int kBrevitParamRescoreWindowEnd = 935;
inline constexpr int kBrevitParamRescoreWindowStart = 936;
inline constexpr int kBrevitParamPruneExcess = 937;
inline constexpr int kBrevitParamNoFillerScore = 947;
inline constexpr int kBrevitParamExpandedNewWords = 949;
inline constexpr int kBrevitParamFillerScore = 953;
inline constexpr int kBrevitParamRequestClass = 957;
inline constexpr int kBrevitParamFillerMargin = 959;
inline constexpr int kBrevitParamCandidateScan = 960;
inline constexpr int kBrevitParamWordOnlyBlocked = 964;
inline constexpr int kBrevitParamAlignmentScoringMode = 966;
inline constexpr int kBrevitParamRejectionContinues = 970;
inline constexpr int kBrevitParamFastScoringFunctions = 971;
inline constexpr int kBrevitParamAlignmentScoring = 972;
inline constexpr int kBrevitParamRejectionThreshold = 973;
inline constexpr int kBrevitParamPathRecordBudget = 976;       // bytes
inline constexpr int kBrevitParamLmCostCap = 986;
inline constexpr int kBrevitParamNoWordOnlyMode = 999;
// The phone-loop rejection test beside the garbage path's: its threshold at
// sensitivity 0 (moved by the sensitivity as the garbage threshold is), the
// per-frame allowance over the frame's best state, and whether it is on.
inline constexpr int kBrevitParamLoopRejectionBase = 1001;
inline constexpr int kBrevitParamLoopAllowance = 1002;
inline constexpr int kBrevitParamLoopRejection = 1003;
// A listen in which nothing stood out of the background gets no result: its
// SNR (the energy stage's range) below word 1004, and its loudest frame (the
// energy stage's maximum c0) below word 1000 when that is set. 0: off.
inline constexpr int kBrevitParamQuietLevel = 1000;
inline constexpr int kBrevitParamMinimumSNR = 1004;
inline constexpr int kBrevitParamGraphBeam = 1005;
inline constexpr int kBrevitParamIteratorMode = 1006;
// The phone-loop test made word by word as well (with the loop test on): a
// word of the best choice is rejected when its cost over its own frames
// exceeds the loop's over them by more than this (moved by the sensitivity
// as the other thresholds are). 0: off. A word the stored block carries
// and nothing else reads.
inline constexpr int kBrevitParamWordLoopRejectionBase = 995;
// The phone-loop test per frame (with the loop test on): the whole pass's
// margin over the loop in hundredths of a cost unit a frame of its words
// (from the first run of frames the loop hears as speech to the last: the
// pauses before and after them are left out, a pause between them counts),
// so a short command is held to what a long one is however long the
// speaker waited. A pass is rejected when that margin exceeds word 996 while its
// margin over the garbage path a frame exceeds word 997 (a pass that beats
// the garbage path by more stands). Both are moved by the sensitivity as
// the other thresholds are; 996 = 0: off. Words the stored block carries
// and nothing else reads.
inline constexpr int kBrevitParamFrameLoopRejectionBase = 996;
inline constexpr int kBrevitParamFrameGarbageGateBase = 997;
// The word test weighs a word of fewer phones than this together with its
// neighbours (a short word's cost is mostly where the path puts its edges).
// 0: every word alone. A word the stored block carries and nothing else
// reads.
inline constexpr int kBrevitParamWordLoopMinPhones = 998;
// With the loop test on, a word of the best choice (a short word weighed
// with its neighbours, as in the word test) that holds more frames the
// free loop heard as speech than this many hundredths a phone rejects the
// pass: noise that is no speech of the grammar's (babble) heard as a word
// drawn out over it. Not moved by the sensitivity; 0: off. A word the
// stored block carries and nothing else reads.
inline constexpr int kBrevitParamWordStretchLimit = 993;
// The word test a frame as well: a word of the best choice (a short word
// weighed with its neighbours) whose margin over the loop exceeds this many
// hundredths of a cost unit a frame of its own rejects the pass, a word
// squeezed onto a few frames it does not fit. Moved by the sensitivity as
// the other thresholds are; 0: off. A word the stored block carries and
// nothing else reads.
inline constexpr int kBrevitParamWordFrameLoopRejectionBase = 984;
// The word test against a loop of phones in order as well (with the loop
// test on): each phone's states left to right, any phone after any other
// for word 982's cost, a state the frame left unscored at the frame's best
// plus word 981 (0: every state scored). A word of the best choice (a short
// word weighed with its neighbours) dearer than that loop over its frames
// by more than word 983 rejects the pass. Moved by the sensitivity as the
// other thresholds are; 0: off. Words the stored block carries and nothing
// else reads.
inline constexpr int kBrevitParamOrderedWordLoopRejectionBase = 983;
inline constexpr int kBrevitParamOrderedLoopChangeCost = 982;
inline constexpr int kBrevitParamOrderedLoopCeiling = 981;

// ---- Lexicon, vocabulary and pronunciation --------------------------------------------
inline constexpr int kBrevitParamFirstPronCache = 148;
inline constexpr int kBrevitParamLookaheadCap = 577;           // low byte
inline constexpr int kBrevitParamLookaheadDepth = 578;
inline constexpr int kBrevitParamLowerBoundMinEntries = 621;
inline constexpr int kBrevitParamInitialListCapacity = 622;
inline constexpr int kBrevitParamStartPriorCount = 625;
inline constexpr int kBrevitParamStartMinusKw = 626;
inline constexpr int kBrevitParamInterpolationWeight = 627;    // steps of 5 percent
inline constexpr int kBrevitParamNoPreExpansion = 659;
inline constexpr int kBrevitParamTreeExpansionDepth = 662;
inline constexpr int kBrevitParamTreeExpansionFanout = 663;
inline constexpr int kBrevitParamTemporaryPronCache = 664;
inline constexpr int kBrevitParamPosIdMapping = 707;
inline constexpr int kBrevitParamKnownWordPronunciations = 710;
inline constexpr int kBrevitParamStaticSpokenFormPron = 713;
inline constexpr int kBrevitParamExpansionPool = 714;
inline constexpr int kBrevitParamPronStorePages = 715;
inline constexpr int kBrevitParamTextStorePages = 716;
inline constexpr int kBrevitParamWordStorePages = 718;
inline constexpr int kBrevitParamKeepPronunciations = 721;
inline constexpr int kBrevitParamCompressedStore = 722;
inline constexpr int kBrevitParamMasterPhonemeSlots = 724;
inline constexpr int kBrevitParamRecogPhonemeSlots = 725;
inline constexpr int kBrevitParamCompoundMaxLength = 765;
inline constexpr int kBrevitParamCompoundMinPart = 766;
inline constexpr int kBrevitParamCompoundLimit3 = 767;
inline constexpr int kBrevitParamSingleUnitCache = 773;
inline constexpr int kBrevitParamSavePronCache = 809;
inline constexpr int kBrevitParamLookaheadStep = 946;
inline constexpr int kBrevitParamPosModel = 958;
inline constexpr int kBrevitParamLetterToSound = 961;
inline constexpr int kBrevitParamLookahead = 969;
inline constexpr int kBrevitParamRunTimeWordPages = 987;
inline constexpr int kBrevitParamRunTimeWordScale = 988;       // real, words 988-989
inline constexpr int kBrevitParamAlternativesLimit1 = 991;
inline constexpr int kBrevitParamGeneratedPronunciations = 992;
inline constexpr int kBrevitParamCandidateMode = 994;

// ---- Speech synthesis ---------------------------------------------------------------
inline constexpr int kBrevitParamSmootherRings = 197;
inline constexpr int kBrevitParamRhsRingDoubles = 198;
inline constexpr int kBrevitParamRhsRingIntegers = 199;
inline constexpr int kBrevitParamReuseFactor = 200;
inline constexpr int kBrevitParamOutputRingSlots = 201;
inline constexpr int kBrevitParamUnitWeights = 202;
inline constexpr int kBrevitParamOverlapBlocks = 203;
inline constexpr int kBrevitParamTextUtteranceFields = 902;
// The same word switches the synthesiser's utterance operations on.
inline constexpr int kBrevitParamSynthesisEnabled = 902;
inline constexpr int kBrevitParamSmoothingPassThrough = 921;
inline constexpr int kBrevitParamPauseUnits = 922;
